#pragma once
// Reading the members of an export's free JSON: a missing member, or one of another kind, reads
// as null or as an empty text, so that a message without `metadata` or `content` reads as one
// without them.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"

namespace kavro::history_import {

using records::member;

// `value`'s text, or an empty one.
inline std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace kavro::history_import
