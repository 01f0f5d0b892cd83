#pragma once
// `gateway_snapshot`: a read-only view of one workspace's gateway (catalogue, connections,
// policy, notes, evaluations, traces, statistics, the governance report) with an eligibility
// preview of a prospective request, or of a synthetic public one, that calls no provider and
// reserves nothing.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/request.hpp"
#include "gateway/state/gateway_state.hpp"

namespace kavro::gateway {

// The snapshot's `policy_state`: whether the workspace has a policy the person approved natively.
namespace policy_state {
inline constexpr std::string_view kNativeApproved = "NATIVE_APPROVED";
inline constexpr std::string_view kUnconfigured = "UNCONFIGURED";
}  // namespace policy_state

// The request previewed when the interface gives none.
Request synthetic_preview_request(std::string_view workspace);

// Codes: "WORKSPACE_ID_DENIED", "STATE_LOCK", "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH",
// "CATALOG_ERROR", "ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED".
std::expected<nlohmann::json, GatewayFailure> gateway_snapshot(SharedGatewayState& shared, std::string_view workspace,
                                                            const std::optional<Request>& request);

}  // namespace kavro::gateway
