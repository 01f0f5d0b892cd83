/*
 * Joins a task's context with as much mission evidence as the byte bound leaves room for, then
 * tests the joined text for secrets.
 */
#include "vertex/engine_tools/delegation_context.hpp"

#include <algorithm>

#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::vertex {

std::expected<std::string, std::string> delegation_context_build(std::string_view context, std::string_view evidence) {
  if (context.size() > kDelegationContextLimit) return common::fail("Contexto delegado excede límite");
  const std::size_t used = context.size() + kDelegationEvidenceHeading.size();
  // The comparison guards an unsigned subtraction: a context of exactly 40,000 bytes is accepted
  // with budget 0, where the difference would wrap to a huge number and let 20,000 bytes of
  // evidence in.
  const std::size_t budget = used >= kDelegationContextLimit ? 0 : std::min(kDelegationContextLimit - used, kDelegationEvidenceLimit);
  const std::string_view taken = common::utf8_prefix_within(evidence, budget);
  std::string result(context);
  if (!taken.empty()) result.append(kDelegationEvidenceHeading).append(taken);
  if (common::contains_secret_like_text(result) || private_storage::contains_secret_like_text_extended(result)) {
    return common::fail("Contexto de delegación sensible; ninguna transferencia adicional");
  }
  return result;
}

}  // namespace kavro::vertex
