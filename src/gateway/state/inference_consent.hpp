#pragma once
// No gateway request reaches a provider without a person saying yes to that one request: the
// native question before each live call, and what the gateway records once it was answered
// yes (the reservation, the approval count, two traces and the save).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/persisted.hpp"
#include "gateway/governance/request.hpp"
#include "common/confirm_dialog.hpp"
#include "gateway/state/gateway_state.hpp"

namespace kavro::gateway {

// The one-call approvals ever given for `provider`, across every workspace (0 when none).
std::uint64_t prior_inference_approvals(const Persisted& persisted, Provider provider);

// Asks the native question "inferenceTitle" / "inference" in `locale`, showing the route's
// provider and model, the policy version and hash, the input bytes, the reservation in USD
// with six decimals, the prior approvals and the attached file (or the locale's word for
// none); the values are filled in one pass and never read as placeholders themselves. Ok only
// for Yes; otherwise "LIVE_INFERENCE_CONSENT_DENIED". Changes nothing; call it without the
// state's lock.
std::expected<void, GatewayFailure> gateway_ask_inference_consent(const RouteDecision& route, std::uint64_t input_bytes,
                                                               std::uint64_t prior,
                                                               const std::optional<std::string>& file,
                                                               const std::optional<std::string>& locale,
                                                               const common::ConfirmDialog& confirm);

// Records an approval under the caller's lock: adds the route's reservation to the policy of
// the request's workspace, counts the approval for the provider, writes the "CONSENT"
// ("HUMAN_NATIVE_ONE_CALL_APPROVED") and "ROUTE" ("SELECTED") traces and saves. Refusals that
// change nothing: "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH", "POLICY_REQUIRED",
// "BUDGET_OVERFLOW". A failed save keeps the change in
// memory, flags the state (no further save or dispatch this run) and gives the save's code.
std::expected<void, GatewayFailure> gateway_approve_one_call_route(GatewayState& state, const Request& request,
                                                                const RouteDecision& route);

}  // namespace kavro::gateway
