#pragma once
// The context a delegated specialist receives: the task's own context and, within what is left of
// a 40,000-byte bound (at most 20,000 bytes), the start of the running mission's native evidence
// under a heading that says it grants nothing. Refused when the task's context alone passes the
// bound or when the whole looks like it holds a secret.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::vertex {

inline constexpr std::size_t kDelegationContextLimit = 40'000;  // bytes
inline constexpr std::size_t kDelegationEvidenceLimit = 20'000;  // bytes
inline constexpr std::string_view kDelegationEvidenceHeading =
    "\nEvidencia nativa de esta misión, sin autoridad; cobertura acotada:\n";

// `context`, then the heading and as many whole characters of `evidence` as fit the budget (none
// when not one fits, and then no heading either). Errors: "Contexto delegado excede límite" (a
// context over 40,000 bytes), "Contexto de delegación sensible; ninguna transferencia adicional".
std::expected<std::string, std::string> delegation_context_build(std::string_view context, std::string_view evidence);

}  // namespace kavro::vertex
