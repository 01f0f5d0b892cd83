/*
 * Replaces a workspace's policy once the user has agreed to it in a native dialog. The input is
 * checked first, then the question is asked without the lock, and only then is the state locked,
 * checked and changed. The new policy takes its version and reservations from the stored one, and
 * the change may clear the workspace's memory before it is traced and saved.
 */
#include "gateway/state/policy_command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/try.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "common/identifier.hpp"
#include "gateway/state/memory_command.hpp"
#include "gateway/state/traces.hpp"

namespace kavro::gateway {
namespace {


bool known_region(std::string_view region) {
  return region == kRegionSingapore || region == kRegionProviderManaged || region == kRegionLocal;
}

// Shows the requested values only; version and reservations are not in the text. A budget of
// 2,500,000 reads "2.500000", and an empty provider or region list gives an empty string.
std::string question_text(const Policy& policy, const std::optional<std::string>& locale) {
  std::string providers;
  for (const Provider provider : policy.allowed_providers) {
    if (!providers.empty()) providers += ", ";
    providers += provider_name(provider);
  }
  std::string regions;
  for (const auto& region : policy.allowed_regions) {
    if (!regions.empty()) regions += ", ";
    regions += region;
  }
  const std::string privacy = dialog_texts::native_ui_text(locale, privacy_name(policy.privacy));
  const std::string budget = fmt::format("{:.6f}", static_cast<double>(policy.budget_micro_usd) / 1'000'000.0);
  const std::string retain = dialog_texts::native_ui_yes_no(locale, policy.retain);
  const std::string fallback = dialog_texts::native_ui_yes_no(locale, policy.allow_fallback);
  return dialog_texts::native_ui_text(locale, "policy",
                                      {{"workspace", policy.workspace},
                                       {"privacy", privacy},
                                       {"providers", providers},
                                       {"regions", regions},
                                       {"budget", budget},
                                       {"retain", retain},
                                       {"fallback", fallback}});
}

}  // namespace

// All limits are inclusive, and repeated entries count towards them. An empty region list passes,
// since there is no unknown region in it.
bool policy_input_acceptable(const Policy& policy) {
  return common::is_safe_identifier(policy.workspace) && policy.budget_micro_usd <= kPolicyBudgetLimit &&
         policy.allowed_regions.size() <= kPolicyRegionLimit &&
         policy.allowed_providers.size() <= kPolicyProviderLimit &&
         std::all_of(policy.allowed_regions.begin(), policy.allowed_regions.end(),
                     [](const std::string& region) { return known_region(region); });
}

std::expected<Policy, GatewayFailure> gateway_policy(SharedGatewayState& shared, const Policy& requested,
                                                     const std::optional<std::string>& locale,
                                                     const common::ConfirmDialog& confirm) {
  if (!policy_input_acceptable(requested)) return std::unexpected(GatewayError::POLICY_INPUT_DENIED);

  const std::string title = dialog_texts::native_ui_text(locale, "policyTitle");
  // A dialog that failed gets its own code, so the caller can tell it from a user who said no.
  switch (common::ask_native_confirmation(confirm, title, question_text(requested, locale))) {
    case common::ConfirmAnswer::failed: return std::unexpected(GatewayError::POLICY_DIALOG);
    case common::ConfirmAnswer::no: return std::unexpected(GatewayError::POLICY_CONSENT_DENIED);
    case common::ConfirmAnswer::yes: break;
  }

  // The state may have changed while the question was open, so its checks run after the answer,
  // under the same hold of the lock as the change.
  auto locked = shared.lock();
  if (locked.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  GatewayState& state = *locked;
  KAVRO_TRY(gateway_state_require_valid(state));
  if (workspace_request_active(state, requested.workspace)) return std::unexpected(GatewayError::WORKSPACE_REQUEST_ACTIVE);

  Persisted& persisted = state.persisted;
  const auto stored = persisted.policies.find(requested.workspace);
  // A first policy is measured against the local default, so its version is the default's plus
  // one.
  const Policy base = stored != persisted.policies.end() ? stored->second : default_local_policy(requested.workspace);
  Policy policy = requested;
  // Version and reservations sent with the request are ignored. With version 4 and 300 reserved in
  // the stored policy, the new one gets version 5 and 300 reserved; a budget of 300 is accepted,
  // 299 is refused.
  policy.version = base.version + 1;
  policy.reserved_micro_usd = base.reserved_micro_usd;
  if (policy.budget_micro_usd < base.reserved_micro_usd) return std::unexpected(GatewayError::BUDGET_BELOW_EXISTING_RESERVATIONS);

  // A change of privacy clears the memory even when retention stays on. This stands after the last
  // refusal, so a refused policy deletes nothing.
  if (!policy.retain || policy.privacy != base.privacy) remove_workspace_memory(persisted, policy.workspace);
  persisted.policies[policy.workspace] = policy;
  gateway_trace_record(state, {.workspace = policy.workspace,
                               .request_id = kPolicyRequestId,
                               .event = trace_event::kPolicy,
                               .status = TraceStatus::USER_APPROVED});
  // The new policy and any memory removal stay in memory when the save fails; the flag then blocks
  // further saves and dispatches.
  if (auto saved = gateway_state_save(state); !saved) {
    state.stored_file_invalid = true;
    return std::unexpected(saved.error());
  }
  // The caller gets the policy as stored, with its new version and the reservations carried over.
  return policy;
}

}  // namespace kavro::gateway
