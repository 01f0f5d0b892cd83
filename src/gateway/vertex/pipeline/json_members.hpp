#pragma once
// Reading members of the free JSON records of a turn (messages, routes, agent states): a missing
// member, or a value that is not an object, reads as null.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::pipeline {

// The member `key` of `value`, or a shared null.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);

// True when `value` is the text `expected`, byte for byte.
bool text_is(const nlohmann::json& value, std::string_view expected);

}  // namespace kavro::vertex::pipeline
