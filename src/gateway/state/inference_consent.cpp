/*
 * Puts one priced route before the user and, after a yes, books it in the gateway's record. The
 * prior count is read from the record, the question is asked with the lock free, and the approval
 * then runs under the lock. The approval takes no answer as input, so the caller may call it only
 * after the question came back ok.
 */
#include "gateway/state/inference_consent.hpp"

#include <fmt/format.h>

#include "common/try.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "gateway/state/traces.hpp"

namespace kavro::gateway {

// Looks up the same provider-name key that the approval below counts under. A provider with no
// entry reads as 0, and the lookup adds none.
std::uint64_t prior_inference_approvals(const Persisted& persisted, Provider provider) {
  const auto found = persisted.acceptance_attempts.find(std::string(provider_name(provider)));
  return found == persisted.acceptance_attempts.end() ? 0 : found->second;
}

std::expected<void, GatewayFailure> gateway_ask_inference_consent(const RouteDecision& route, std::uint64_t input_bytes,
                                                               std::uint64_t prior,
                                                               const std::optional<std::string>& file,
                                                               const std::optional<std::string>& locale,
                                                               const common::ConfirmDialog& confirm) {
  const std::string version = std::to_string(route.policy_version);
  const std::string input = std::to_string(input_bytes);
  // Six decimals keep a single micro-dollar visible: a reservation of 1500 shows as "0.001500",
  // and one of 1 as "0.000001".
  const std::string cost = fmt::format("{:.6f}", static_cast<double>(route.reservation_micro_usd) / 1'000'000.0);
  const std::string prior_text = std::to_string(prior);
  const std::string file_text = file ? *file : dialog_texts::native_ui_text(locale, "none");
  const std::string title = dialog_texts::native_ui_text(locale, "inferenceTitle");
  const std::string body = dialog_texts::native_ui_text(locale, "inference",
                                                        {{"provider", provider_name(route.provider)},
                                                         {"model", route.model},
                                                         {"version", version},
                                                         {"hash", route.policy_hash},
                                                         {"input", input},
                                                         {"cost", cost},
                                                         {"prior", prior_text},
                                                         {"file", file_text}});
  if (!common::native_confirm_dialog(confirm, title, body)) {
    return std::unexpected(GatewayError::LIVE_INFERENCE_CONSENT_DENIED);
  }
  return {};
}

std::expected<void, GatewayFailure> gateway_approve_one_call_route(GatewayState& state, const Request& request,
                                                                const RouteDecision& route) {
  // A flagged state never dispatches; nothing is recorded for it either.
  KAVRO_TRY(gateway_state_require_valid(state));
  Persisted& persisted = state.persisted;
  // The policy is looked up again here because the question ran without the lock. A workspace
  // without a stored policy is refused; no default is created for it.
  const auto policy = persisted.policies.find(request.workspace);
  if (policy == persisted.policies.end()) return std::unexpected(GatewayError::POLICY_REQUIRED);
  // The sum goes into a local first, so an overflow leaves the stored reservation as it was. With
  // 700 reserved and a route of 300, 1000 is stored.
  std::uint64_t reserved = 0;
  if (__builtin_add_overflow(policy->second.reserved_micro_usd, route.reservation_micro_usd, &reserved)) {
    return std::unexpected(GatewayError::BUDGET_OVERFLOW);
  }
  // The record changes from here on, so a new refusal that must change nothing belongs above this
  // line.
  policy->second.reserved_micro_usd = reserved;
  ++persisted.acceptance_attempts[std::string(provider_name(route.provider))];
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kConsent,
                               .status = TraceStatus::HUMAN_NATIVE_ONE_CALL_APPROVED,
                               .route = &route});
  gateway_trace_record(state, {.workspace = request.workspace,
                               .request_id = request.request_id,
                               .event = trace_event::kRoute,
                               .status = TraceStatus::SELECTED,
                               .route = &route});
  // One save covers the reservation, the count and both traces. Nothing is rolled back when it
  // fails; the flag stops later dispatches from relying on a reservation that was not confirmed on
  // disk.
  if (auto saved = gateway_state_save(state); !saved) {
    state.stored_file_invalid = true;
    return saved;
  }
  return {};
}

}  // namespace kavro::gateway
