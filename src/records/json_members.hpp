#pragma once
// Reading members of free JSON records (messages, routes, agent states, tool results): a missing
// member, or a value that is not an object, reads as null; a value that is not a text reads as no
// text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// The member `key` of `value`, or a shared null.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);

// The member `key` of `value`, or null when `value` is no object or has no such member; unlike
// `member`, a member that holds null is told apart from a missing one.
const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key);

// The text held by the member `key` of `value`, or null when `value` is no object, has no such
// member or it is not a text.
const std::string* text_member(const nlohmann::json& value, std::string_view key);

// The text `value` holds, or nothing when it is not a text.
std::optional<std::string_view> text_of(const nlohmann::json& value);

// The text `value` holds, or the empty text when it is not a text.
std::string_view text_or_empty(const nlohmann::json& value);

// The number `value` holds when it is a whole number of zero or more, else nothing.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// True when `value` is the text `expected`, byte for byte.
bool text_is(const nlohmann::json& value, std::string_view expected);

}  // namespace kavro::records
