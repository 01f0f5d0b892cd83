#pragma once
// The times the exports write, as milliseconds since the epoch: ChatGPT's seconds (a number,
// with a fraction) and Claude's ISO 8601 texts ("2024-03-01T12:34:56.789012Z", "+01:00").
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::history_import {

// A number of seconds, zero or more and before the year 10000; nothing for anything else.
std::optional<std::uint64_t> seconds_to_ms(const nlohmann::json& value);

// An ISO 8601 date and time with its offset ("Z" or ±hh:mm); nothing for anything else.
std::optional<std::uint64_t> iso_time_to_ms(std::string_view text);

}  // namespace kavro::history_import
