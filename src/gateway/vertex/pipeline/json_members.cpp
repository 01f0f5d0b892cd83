/*
 * Lookups that return references instead of copies, so reads of nested members can be chained
 * without checks between them.
 */
#include "gateway/vertex/pipeline/json_members.hpp"

#include <nlohmann/json.hpp>

namespace kavro::vertex::pipeline {

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
  // Static, so the returned reference stays valid after the call.
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

bool text_is(const nlohmann::json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace kavro::vertex::pipeline
