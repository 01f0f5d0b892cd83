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

std::expected<json, std::string> gateway_snapshot(SharedGatewayState& shared, std::string_view workspace,
                                                  const std::optional<Request>& given) {
  if (!workspace.empty() && !common::is_safe_identifier(workspace)) return std::unexpected("WORKSPACE_ID_DENIED");
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(std::string(kStateLockCode));
  const GatewayState& state = *lock;
  if (auto valid = gateway_state_require_valid(state); !valid) return std::unexpected(valid.error());
  json catalog = records::read_json_text_or_discarded(builtin_catalog_text());
  if (catalog.is_discarded() || !catalog.is_object()) return std::unexpected("CATALOG_ERROR");

  const Request request = given ? *given : synthetic_preview_request(workspace);
  if (request.workspace != workspace || request.message.size() > kGatewayMessageLimit ||
      !common::is_safe_identifier(request.session) ||
      (request.kind != kKindFlow && request.kind != kKindBlueprint && request.kind != kKindSimpleAnswer)) {
    return std::unexpected("ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED");
  }
  const Policy* policy = nullptr;
  if (auto found = state.persisted.policies.find(std::string(workspace)); found != state.persisted.policies.end()) {
    policy = &found->second;
  }
  std::uint64_t input = kAttachmentEstimateBytes;
  if (!request.file) input = prompt_input_bytes(gateway_build_generation_prompt(state.persisted, request, ""));

  std::vector<Provider> connected;
  for (const auto& [provider, ids] : state.connections) connected.push_back(provider);
  std::vector<RouteCandidate> candidates;
  for (const Model& model : state.models) {
    bool listed = false;
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      listed = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    candidates.push_back({&model, listed});
  }
  const Task task = classify_task_keywords(request.message);
  const std::uint64_t now_ms = gateway_now_ms(state);
  const std::uint64_t now = now_ms / 1000;
  json decisions = json::array();
  for (const RouteCandidate& candidate : candidates) {
    const bool is_connected = state.connections.contains(candidate.model->provider);
    decisions.push_back(policy_decision_write_json(
        evaluate_gates(*candidate.model, policy, task, input, is_connected, candidate.listed, now)));
  }
  json decision = nullptr;
  json selection_error = nullptr;
  if (policy != nullptr) {
    RouteSelectionInputs inputs{.candidates = candidates,
                                .connected = connected,
                                .policy = policy,
                                .request = &request,
                                .input_bytes = input,
                                .evaluations = state.persisted.evaluations,
                                .now = now,
                                .excluded = {}};
    auto route = select_route(inputs);
    if (route) {
      decision = route_decision_write_json(*route);
    } else {
      selection_error = route.error();
    }
  }

  json eligibility = {{"workspace", workspace},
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
  json attempts = json::object();
  for (const auto& [provider, count] : state.persisted.acceptance_attempts) attempts[provider] = count;
  json notes = json::array();
  for (const MemoryNote& note : state.persisted.notes) {
    if (note.workspace == workspace) notes.push_back(memory_note_write_json(note));
  }
  json evaluations = json::array();
  for (const Evaluation& evaluation : state.persisted.evaluations) {
    if (evaluation.workspace == workspace) evaluations.push_back(evaluation_write_json(evaluation));
  }
  json traces = json::array();
  for (const Trace& trace : state.persisted.traces) {
    if (trace.workspace == workspace) traces.push_back(trace_write_json(trace));
  }
  return json{{"eligibility", std::move(eligibility)},
              {"policy_boundary", "LOCAL_DESKTOP_ONLY_NOT_CORE_AUTHORITY"},
              {"policy_version", "desktop-gateway-r4.2"},
              {"catalog_version", catalog.value("version", json(nullptr))},
              {"acceptance_attempts", std::move(attempts)},
              {"account_economic_eligibility",
               "UNKNOWN_POSITIVE_BUDGET_REQUIRED_NOT_INFERRED_FROM_ADVERTISED_FREE_TIER"},
              {"providers", provider_status_list(state)},
              {"candidate_metadata", catalog.value("models", json::array())},
              {"models", model_status_list(state)},
              {"policy_state", policy ? "NATIVE_APPROVED" : "UNCONFIGURED"},
              {"policy", policy_write_json(policy ? *policy : default_local_policy(workspace))},
              {"notes", std::move(notes)},
              {"evaluations", std::move(evaluations)},
              {"traces", std::move(traces)},
              {"measurements", gateway_usage_stats(state.persisted.traces, workspace)},
              {"quality", "PROVISIONAL_HEURISTIC_NOT_COMPARATIVE_BENCHMARK"},
              {"core_status", "NOT_CONNECTED"},
              {"capabilities", gateway_policy_report()}};
}

}  // namespace kavro::gateway
