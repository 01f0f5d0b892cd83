/*
 * Reads the reported token total out of a usage object, accepting only values that fit an unsigned
 * count.
 */
#include "vertex/generation/usage_tokens.hpp"

#include <nlohmann/json.hpp>

namespace kavro::vertex {

std::optional<std::uint64_t> usage_total_tokens(const nlohmann::json& usage) {
  if (!usage.is_object()) return std::nullopt;
  const auto found = usage.find("totalTokenCount");
  if (found == usage.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Parsed non-negative integers are stored unsigned and have returned above; this covers values
  // built from signed integers.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace kavro::vertex
