#pragma once
// `gateway_policy`: the only way a workspace policy is created or changed by the user. A change
// takes effect only after the user approves it in a native question; the approved policy gets
// the next version, keeps the workspace's reservations, is traced and saved at once.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gateway/governance/policy.hpp"
#include "common/confirm_dialog.hpp"
#include "gateway/state/gateway_state.hpp"

namespace kavro::gateway {

inline constexpr std::uint64_t kPolicyBudgetLimit = 100'000'000;
inline constexpr std::size_t kPolicyRegionLimit = 8;
inline constexpr std::size_t kPolicyProviderLimit = 7;

// The input checks, run before any question: a safe workspace id, a budget of at most 100 USD,
// at most 8 regions among "SG", "PROVIDER_MANAGED" and "LOCAL", at most 7 providers.
bool policy_input_acceptable(const Policy& policy);

// Asks the question "policyTitle" / "policy" in `locale` without the state's lock, then under
// it stores `requested` with the stored (or default) policy's version + 1 and its reservation.
// A policy that stops retaining or changes the privacy class removes the workspace's notes,
// evaluations and conversations. Answers the stored policy. Refusals, nothing
// changed: "POLICY_INPUT_DENIED", "POLICY_DIALOG", "POLICY_CONSENT_DENIED", "STATE_LOCK",
// "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH", "WORKSPACE_REQUEST_ACTIVE",
// "BUDGET_BELOW_EXISTING_RESERVATIONS". A failed save gives its code, keeps the change in
// memory and flags the state.
std::expected<Policy, GatewayFailure> gateway_policy(SharedGatewayState& shared, const Policy& requested,
                                                     const std::optional<std::string>& locale,
                                                     const common::ConfirmDialog& confirm);

}  // namespace kavro::gateway
