#pragma once
// `gateway_snapshot`: a read-only view of one workspace's gateway (catalogue, connections,
// policy, notes, evaluations, traces, statistics, the governance report) with an eligibility
// preview of a prospective request, or of a synthetic public one, that calls no provider and
// reserves nothing.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/memory_records.hpp"
#include "gateway/governance/persisted.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"
#include "gateway/state/gateway_state.hpp"
#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

// The snapshot's `policy_state`: whether the workspace has a policy the person approved natively.
KAVRO_ENUM(PolicyState, NATIVE_APPROVED, UNCONFIGURED);

// The snapshot's `core_status`: the desktop gateway is not connected to a Core.
KAVRO_ENUM(CoreStatus, NOT_CONNECTED);

// Which models a request may use now: each model's gate report, and the route it would take or
// why none qualifies (both null without a policy). It calls no provider and authorises nothing.
struct Eligibility {
  std::string workspace;
  std::optional<std::uint64_t> policy_version;  // null without a policy
  std::string routing_mode;
  std::optional<std::string> manual_model;
  std::string response_type;
  Task requested_capability = Task::CONVERSATION;
  std::uint64_t input_bytes = 0;  // a request with a file counts 8 KiB
  bool attachment_estimate_only = false;
  std::uint64_t snapshot_time_ms = 0;
  std::string source{"NATIVE_CURRENT_POLICY_CONNECTIONS_AND_VERSIONED_REGISTRY"};
  std::vector<records::JsonValue> models{};  // one gate report per model, in the state's order
  std::optional<RouteDecision> decision{};
  std::optional<std::string> selection_error{};
  bool inference_authorized = false;
};
const records::RecordTable& record_table(std::type_identity<Eligibility>);

// The snapshot of one workspace's gateway.
struct GatewaySnapshot {
  Eligibility eligibility;
  std::string policy_boundary{"LOCAL_DESKTOP_ONLY_NOT_CORE_AUTHORITY"};
  std::string policy_version{"desktop-gateway-r4.2"};
  records::JsonValue catalog_version;  // the built-in catalogue's, null when it has none
  std::map<std::string, std::uint64_t> acceptance_attempts;
  std::string account_economic_eligibility{"UNKNOWN_POSITIVE_BUDGET_REQUIRED_NOT_INFERRED_FROM_ADVERTISED_FREE_TIER"};
  std::vector<records::JsonValue> providers;  // one status per catalogue provider
  records::JsonValue candidate_metadata;      // the catalogue's models
  std::vector<records::JsonValue> models;     // {connected, profile} per model of the state
  PolicyState policy_state = PolicyState::UNCONFIGURED;
  Policy policy;  // the workspace's, or the default local policy
  std::vector<MemoryNote> notes;
  std::vector<Evaluation> evaluations;
  std::vector<Trace> traces;
  records::JsonValue measurements;
  std::string quality{"PROVISIONAL_HEURISTIC_NOT_COMPARATIVE_BENCHMARK"};
  CoreStatus core_status = CoreStatus::NOT_CONNECTED;
  records::JsonValue capabilities;  // the governance report
};
const records::RecordTable& record_table(std::type_identity<GatewaySnapshot>);

// The request previewed when the interface gives none.
Request synthetic_preview_request(std::string_view workspace);

// Codes: "WORKSPACE_ID_DENIED", "STATE_LOCK", "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH",
// "CATALOG_ERROR", "ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED".
std::expected<GatewaySnapshot, GatewayFailure> gateway_snapshot(SharedGatewayState& shared, std::string_view workspace,
                                                                const std::optional<Request>& request);

}  // namespace kavro::gateway
