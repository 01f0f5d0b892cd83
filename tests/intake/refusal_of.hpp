#pragma once
// The refusal text of an outcome, or "" when it succeeded: one comparison per table row.
#include <expected>
#include <string>

namespace kavro::intake::testing {

template <typename T>
std::string refusal_of(const std::expected<T, std::string>& outcome) {
  return outcome ? std::string() : outcome.error();
}

}  // namespace kavro::intake::testing
