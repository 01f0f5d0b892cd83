#pragma once
// The texts of read failures, worded as the JSON readers of the wider ecosystem word them
// ("missing field `id`", "invalid type: null, expected a string", ...).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// "`a`" for one name, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string one_of(std::span<const std::string_view> names);

// What was found, as failure texts name it.
std::string found_unsigned(std::uint64_t value);  // integer `5`
std::string found_signed(std::int64_t value);     // integer `-5`
std::string found_float(double value);            // floating point `1.5`
std::string found_string(std::string_view text);  // string "x", escaped as a debug string
std::string found_value(const nlohmann::json& value);  // any of the above, null, boolean `true`, sequence, map

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// `message` followed by its place in `text`, " at line L column C", where `at` counts the bytes
// read when the failure was found (the column of the byte that failed, counted from 1).
std::string failure_at(std::string_view message, std::string_view text, std::size_t at);

}  // namespace kavro::records
