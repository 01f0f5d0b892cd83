/*
 * Reads a finish reason from JSON, testing for a string first because get_ref throws on other
 * types.
 */
#include "vertex/generation/finish_reason.hpp"

#include <nlohmann/json.hpp>

namespace kavro::vertex {

std::optional<FinishReason> finish_reason_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return records::enum_from_name<FinishReason>(value.get_ref<const std::string&>());
}

}  // namespace kavro::vertex
