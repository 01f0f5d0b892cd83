#include "gateway/presentation/snapshot.hpp"

#include <nlohmann/json.hpp>

#include "gateway/governance/builtin_catalog_text.hpp"
#include "gateway/governance/generation_prompt.hpp"
#include "gateway/governance/memory_records.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/policy_report.hpp"
#include "gateway/governance/request.hpp"
#include "gateway/presentation/generate.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "gateway/router/classify.hpp"
#include "gateway/router/route_selection.hpp"
#include "common/identifier.hpp"
#include "common/try.hpp"
#include "gateway/state/traces.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

inline constexpr std::size_t kAttachmentEstimateBytes = 8'192;

}  // namespace

Request synthetic_preview_request(std::string_view workspace) {
  Request request;
  request.workspace = std::string(workspace);
  request.session = "eligibility-preview";
  request.request_id = "eligibility-preview";
  request.message = "PUBLIC synthetic: 7+5";
  request.mode = "automatic";
  request.kind = "SIMPLE_ANSWER";
  return request;
}

namespace {

std::expected<json, GatewayFailure> read_builtin_catalog() {
  json catalog = records::read_json_text_or_discarded(builtin_catalog_text());
  if (catalog.is_discarded() || !catalog.is_object()) return std::unexpected(GatewayError::CATALOG_ERROR);
  return catalog;
}

std::expected<void, GatewayFailure> check_snapshot_request(const Request& request, std::string_view workspace) {
  if (request.workspace != workspace || request.message.size() > kGatewayMessageLimit ||
      !common::is_safe_identifier(request.session) ||
      (request.kind != kKindFlow && request.kind != kKindBlueprint && request.kind != kKindSimpleAnswer)) {
    return std::unexpected(GatewayError::ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED);
  }
  return {};
}

const Policy* workspace_policy(const GatewayState& state, std::string_view workspace) {
  auto found = state.persisted.policies.find(std::string(workspace));
  return found == state.persisted.policies.end() ? nullptr : &found->second;
}

// Every model, and whether its provider's connection lists it.
std::vector<RouteCandidate> listed_candidates(const GatewayState& state) {
  std::vector<RouteCandidate> candidates;
  for (const Model& model : state.models) {
    bool listed = false;
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      listed = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    candidates.push_back({&model, listed});
  }
  return candidates;
}

// The route the request would take now, or why none qualifies; both null without a policy.
std::pair<json, json> route_preview(const GatewayState& state, const Request& request, const Policy* policy,
                                    const std::vector<RouteCandidate>& candidates, std::uint64_t input,
                                    std::uint64_t now) {
  if (policy == nullptr) return {nullptr, nullptr};
  std::vector<Provider> connected;
  for (const auto& [provider, ids] : state.connections) connected.push_back(provider);
  RouteSelectionInputs inputs{.candidates = candidates,
                              .connected = connected,
                              .policy = policy,
                              .request = &request,
                              .input_bytes = input,
                              .evaluations = state.persisted.evaluations,
                              .now = now,
                              .excluded = {}};
  auto route = select_route(inputs);
  if (!route) return {nullptr, failure_text(route.error())};
  return {route_decision_write_json(*route), nullptr};
}

// Which models the request may use now, each gate's decision, and the route it would take.
json eligibility_json(const GatewayState& state, std::string_view workspace, const Request& request,
                      const Policy* policy) {
  std::uint64_t input = kAttachmentEstimateBytes;
  if (!request.file) input = prompt_input_bytes(gateway_build_generation_prompt(state.persisted, request, ""));
  const std::vector<RouteCandidate> candidates = listed_candidates(state);
  const Task task = classify_task_keywords(request.message);
  const std::uint64_t now_ms = gateway_now_ms(state);
  const std::uint64_t now = now_ms / 1000;
  json decisions = json::array();
  for (const RouteCandidate& candidate : candidates) {
    const bool is_connected = state.connections.contains(candidate.model->provider);
    decisions.push_back(policy_decision_write_json(
        evaluate_gates(*candidate.model, policy, task, input, is_connected, candidate.listed, now)));
  }
  auto [decision, selection_error] = route_preview(state, request, policy, candidates, input, now);
  return json{{"workspace", workspace},
          {"policy_version", policy ? json(policy->version) : json(nullptr)},
          {"routing_mode", request.mode},
          {"manual_model", request.manual_model ? json(*request.manual_model) : json(nullptr)},
          {"response_type", request.kind},
          {"requested_capability", task_name(task)},
          {"input_bytes", input},
          {"attachment_estimate_only", request.file.has_value()},
          {"snapshot_time_ms", now_ms},
          {"source", "NATIVE_CURRENT_POLICY_CONNECTIONS_AND_VERSIONED_REGISTRY"},
          {"models", std::move(decisions)},
          {"decision", std::move(decision)},
          {"selection_error", std::move(selection_error)},
          {"inference_authorized", false}};
}

// The workspace's own entries of a stored list, each in its JSON form.
template <typename Entry, typename Write>
json workspace_entries(const std::vector<Entry>& entries, std::string_view workspace, Write write) {
  json out = json::array();
  for (const Entry& entry : entries) {
    if (entry.workspace == workspace) out.push_back(write(entry));
  }
  return out;
}

json acceptance_attempts_json(const GatewayState& state) {
  json attempts = json::object();
  for (const auto& [provider, count] : state.persisted.acceptance_attempts) attempts[provider] = count;
  return attempts;
}

}  // namespace

std::expected<json, GatewayFailure> gateway_snapshot(SharedGatewayState& shared, std::string_view workspace,
                                                  const std::optional<Request>& given) {
  if (!workspace.empty() && !common::is_safe_identifier(workspace)) return std::unexpected(GatewayError::WORKSPACE_ID_DENIED);
  // The gateway state's lock, taken alone and held while the whole snapshot is read.
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  const GatewayState& state = *lock;
  KAVRO_TRY(gateway_state_require_valid(state));
  const json catalog = KAVRO_TRY(read_builtin_catalog());
  const Request request = given ? *given : synthetic_preview_request(workspace);
  KAVRO_TRY(check_snapshot_request(request, workspace));
  const Policy* policy = workspace_policy(state, workspace);
  return json{{"eligibility", eligibility_json(state, workspace, request, policy)},
              {"policy_boundary", "LOCAL_DESKTOP_ONLY_NOT_CORE_AUTHORITY"},
              {"policy_version", "desktop-gateway-r4.2"},
              {"catalog_version", catalog.value("version", json(nullptr))},
              {"acceptance_attempts", acceptance_attempts_json(state)},
              {"account_economic_eligibility",
               "UNKNOWN_POSITIVE_BUDGET_REQUIRED_NOT_INFERRED_FROM_ADVERTISED_FREE_TIER"},
              {"providers", provider_status_list(state)},
              {"candidate_metadata", catalog.value("models", json::array())},
              {"models", model_status_list(state)},
              {"policy_state", policy ? policy_state::kNativeApproved : policy_state::kUnconfigured},
              {"policy", policy_write_json(policy ? *policy : default_local_policy(workspace))},
              {"notes", workspace_entries(state.persisted.notes, workspace, memory_note_write_json)},
              {"evaluations", workspace_entries(state.persisted.evaluations, workspace, evaluation_write_json)},
              {"traces", workspace_entries(state.persisted.traces, workspace, trace_write_json)},
              {"measurements", gateway_usage_stats(state.persisted.traces, workspace)},
              {"quality", "PROVISIONAL_HEURISTIC_NOT_COMPARATIVE_BENCHMARK"},
              {"core_status", "NOT_CONNECTED"},
              {"capabilities", gateway_policy_report()}};
}

}  // namespace kavro::gateway
