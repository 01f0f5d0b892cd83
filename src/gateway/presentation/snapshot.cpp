/*
 * Builds the snapshot of one workspace under a single hold of the gateway state's lock, so policy,
 * connections, models and traces all belong to the same moment. Control enters at
 * gateway_snapshot, which validates the workspace, the state, the catalogue and the request in
 * that order, and then assembles the result. The eligibility part pairs each model with its
 * provider's listing, runs the gates on each pair and passes the same pairs to route selection.
 * Helpers exchange pointers into the locked state, while the returned value holds copies. The
 * record tables at the end name the JSON members of both result types.
 */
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
#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

// Stands in for the prompt's size when the request has a file, because no prompt is built in that
// case; `attachment_estimate_only` tells the reader that the figure is an estimate.
inline constexpr std::size_t kAttachmentEstimateBytes = 8'192;

}  // namespace

// The caller's workspace is copied in so that the equality test in check_snapshot_request holds.
// The message contains no task keyword, so classify_task_keywords gives CONVERSATION for it.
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
  // The object test must come before any use of the catalogue: gateway_snapshot reads members with
  // `value()`, which throws on a JSON value that is not an object.
  if (catalog.is_discarded() || !catalog.is_object()) return std::unexpected(GatewayError::CATALOG_ERROR);
  return catalog;
}

// A given request must name the very workspace being shown; otherwise its preview would be judged
// by another workspace's policy. The message limit counts bytes, not characters, and a message of
// exactly the limit passes. One code covers every refusal, so the caller cannot tell which test
// failed.
std::expected<void, GatewayFailure> check_snapshot_request(const Request& request, std::string_view workspace) {
  if (request.workspace != workspace || request.message.size() > kGatewayMessageLimit ||
      !common::is_safe_identifier(request.session) ||
      (request.kind != kKindFlow && request.kind != kKindBlueprint && request.kind != kKindSimpleAnswer)) {
    return std::unexpected(GatewayError::ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED);
  }
  return {};
}

// The pointer refers into the state's policy map, so it is valid only while the lock is held; null
// means the workspace has no policy.
const Policy* workspace_policy(const GatewayState& state, std::string_view workspace) {
  auto found = state.persisted.policies.find(std::string(workspace));
  return found == state.persisted.policies.end() ? nullptr : &found->second;
}

// Every model, and whether its provider's connection lists it.
std::vector<RouteCandidate> listed_candidates(const GatewayState& state) {
  std::vector<RouteCandidate> candidates;
  for (const Model& model : state.models) {
    bool listed = false;
    // A provider without a connection leaves `listed` false, the same as a connected provider
    // whose list lacks the model. eligibility_of therefore looks up the connection separately.
    if (auto found = state.connections.find(model.provider); found != state.connections.end()) {
      listed = std::ranges::find(found->second, model.model_id) != found->second.end();
    }
    // The candidate points at the model inside `state.models`, so the list must not outlive the
    // lock or a change to that vector.
    candidates.push_back({&model, listed});
  }
  return candidates;
}

// The route the request would take now, or why none qualifies; both absent without a policy.
void route_preview(const GatewayState& state, const Request& request, const Policy* policy,
                   const std::vector<RouteCandidate>& candidates, Eligibility& eligibility) {
  // Needs `input_bytes` and `snapshot_time_ms` already set in `eligibility`, as both feed the
  // selection. With a policy, exactly one of `decision` and `selection_error` is filled.
  if (policy == nullptr) return;
  std::vector<Provider> connected;
  for (const auto& [provider, ids] : state.connections) connected.push_back(provider);
  // The evaluations are passed unfiltered, unlike the snapshot's own list, which holds just the
  // workspace's entries. The time goes from milliseconds to whole seconds: 12,999 ms becomes 12.
  RouteSelectionInputs inputs{.candidates = candidates,
                              .connected = connected,
                              .policy = policy,
                              .request = &request,
                              .input_bytes = eligibility.input_bytes,
                              .evaluations = state.persisted.evaluations,
                              .now = eligibility.snapshot_time_ms / 1000,
                              .excluded = {}};
  auto route = select_route(inputs);
  if (route) {
    eligibility.decision = std::move(*route);
  } else {
    eligibility.selection_error = failure_text(route.error());
  }
}

// Which models the request may use now, each gate's decision, and the route it would take.
Eligibility eligibility_of(const GatewayState& state, std::string_view workspace, const Request& request,
                           const Policy* policy) {
  // Designated initialisers must follow the declaration order of Eligibility. Members not named
  // here keep their defaults, so `inference_authorized` stays false whatever the gates decide.
  Eligibility eligibility{.workspace = std::string(workspace),
                          .policy_version = policy ? std::optional(policy->version) : std::nullopt,
                          .routing_mode = request.mode,
                          .manual_model = request.manual_model,
                          .response_type = request.kind,
                          .requested_capability = classify_task_keywords(request.message),
                          .input_bytes = kAttachmentEstimateBytes,
                          .attachment_estimate_only = request.file.has_value(),
                          .snapshot_time_ms = gateway_now_ms(state)};
  // Without a file the estimate is replaced by the size of the prompt built from the stored state
  // and this request. This has to precede the gates and the route, which both read `input_bytes`.
  if (!request.file) {
    eligibility.input_bytes = prompt_input_bytes(gateway_build_generation_prompt(state.persisted, request, ""));
  }
  const std::vector<RouteCandidate> candidates = listed_candidates(state);
  // Taken from the stored snapshot time rather than a second clock reading, so the gates and
  // route_preview judge by the same second.
  const std::uint64_t now = eligibility.snapshot_time_ms / 1000;
  for (const RouteCandidate& candidate : candidates) {
    // Connected and listed are separate inputs: a provider whose connection has an empty list is
    // connected, yet none of its models is listed.
    const bool is_connected = state.connections.contains(candidate.model->provider);
    // Gates run even when `policy` is null, so each model still gets a report when there is no
    // route preview.
    eligibility.models.emplace_back(policy_decision_write_json(evaluate_gates(
        *candidate.model, policy, eligibility.requested_capability, eligibility.input_bytes, is_connected,
        candidate.listed, now)));
  }
  route_preview(state, request, policy, candidates, eligibility);
  return eligibility;
}

// The workspace's own entries of a stored list.
template <typename Entry>
std::vector<Entry> workspace_entries(const std::vector<Entry>& entries, std::string_view workspace) {
  // Copies the matches in stored order, since the result leaves the function after the lock is
  // released.
  std::vector<Entry> out;
  for (const Entry& entry : entries) {
    if (entry.workspace == workspace) out.push_back(entry);
  }
  return out;
}

// The elements of a JSON array, each as it stands.
std::vector<records::JsonValue> elements_of(json list) {
  // Takes the array by value so that its elements can be moved out instead of copied.
  std::vector<records::JsonValue> out;
  out.reserve(list.size());
  for (json& element : list) out.emplace_back(std::move(element));
  return out;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<Eligibility>) {
  using namespace records;
  // Built once, on the first call, and shared by later callers. A member added to the struct needs
  // its own row here to be part of the record.
  static const RecordTable table("Eligibility", refuse_undeclared, {
      required<&Eligibility::workspace>("workspace"),
      optional<&Eligibility::policy_version>("policy_version"),
      required<&Eligibility::routing_mode>("routing_mode"),
      optional<&Eligibility::manual_model>("manual_model"),
      required<&Eligibility::response_type>("response_type"),
      required<&Eligibility::requested_capability>("requested_capability"),
      required<&Eligibility::input_bytes>("input_bytes"),
      required<&Eligibility::attachment_estimate_only>("attachment_estimate_only"),
      required<&Eligibility::snapshot_time_ms>("snapshot_time_ms"),
      required<&Eligibility::source>("source"),
      required<&Eligibility::models>("models"),
      optional<&Eligibility::decision>("decision"),
      optional<&Eligibility::selection_error>("selection_error"),
      required<&Eligibility::inference_authorized>("inference_authorized"),
  });
  return table;
}

// `policy_version` here is the gateway's fixed text, whereas the member of that name inside
// `eligibility` is the workspace policy's number.
const records::RecordTable& record_table(std::type_identity<GatewaySnapshot>) {
  using namespace records;
  static const RecordTable table("GatewaySnapshot", refuse_undeclared, {
      required<&GatewaySnapshot::eligibility>("eligibility"),
      required<&GatewaySnapshot::policy_boundary>("policy_boundary"),
      required<&GatewaySnapshot::policy_version>("policy_version"),
      required<&GatewaySnapshot::catalog_version>("catalog_version"),
      required<&GatewaySnapshot::acceptance_attempts>("acceptance_attempts"),
      required<&GatewaySnapshot::account_economic_eligibility>("account_economic_eligibility"),
      required<&GatewaySnapshot::providers>("providers"),
      required<&GatewaySnapshot::candidate_metadata>("candidate_metadata"),
      required<&GatewaySnapshot::models>("models"),
      required<&GatewaySnapshot::policy_state>("policy_state"),
      required<&GatewaySnapshot::policy>("policy"),
      required<&GatewaySnapshot::notes>("notes"),
      required<&GatewaySnapshot::evaluations>("evaluations"),
      required<&GatewaySnapshot::traces>("traces"),
      required<&GatewaySnapshot::measurements>("measurements"),
      required<&GatewaySnapshot::quality>("quality"),
      required<&GatewaySnapshot::core_status>("core_status"),
      required<&GatewaySnapshot::capabilities>("capabilities"),
  });
  return table;
}

std::expected<GatewaySnapshot, GatewayFailure> gateway_snapshot(SharedGatewayState& shared, std::string_view workspace,
                                                               const std::optional<Request>& given) {
  // Checked before the lock is taken, so a bad identifier never waits for it. An empty workspace
  // passes.
  if (!workspace.empty() && !common::is_safe_identifier(workspace)) return std::unexpected(GatewayError::WORKSPACE_ID_DENIED);
  // The gateway state's lock, taken alone and held while the whole snapshot is read.
  auto lock = shared.lock();
  if (lock.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  const GatewayState& state = *lock;
  KAVRO_TRY(gateway_state_require_valid(state));
  const json catalog = KAVRO_TRY(read_builtin_catalog());
  // The synthetic request goes through the same check as a given one.
  const Request request = given ? *given : synthetic_preview_request(workspace);
  KAVRO_TRY(check_snapshot_request(request, workspace));
  const Policy* policy = workspace_policy(state, workspace);
  // Without a policy, the `policy` member shows the default local one, but eligibility_of received
  // null: the default is for display and yields no route. `policy_state` tells the two cases
  // apart.
  return GatewaySnapshot{
      .eligibility = eligibility_of(state, workspace, request, policy),
      .catalog_version = catalog.value("version", json(nullptr)),
      .acceptance_attempts = state.persisted.acceptance_attempts,
      .providers = elements_of(provider_status_list(state)),
      .candidate_metadata = catalog.value("models", json::array()),
      .models = elements_of(model_status_list(state)),
      .policy_state = policy ? PolicyState::NATIVE_APPROVED : PolicyState::UNCONFIGURED,
      .policy = policy ? *policy : default_local_policy(workspace),
      .notes = workspace_entries(state.persisted.notes, workspace),
      .evaluations = workspace_entries(state.persisted.evaluations, workspace),
      .traces = workspace_entries(state.persisted.traces, workspace),
      .measurements = gateway_usage_stats(state.persisted.traces, workspace),
      .capabilities = gateway_policy_report()};
}

}  // namespace kavro::gateway
