#pragma once
// The token count a generation answer reports. Pure; any thread.
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// usage.totalTokenCount when it is a non-negative integer; nothing for anything else (missing,
// negative, fractional, a text, `usage` not an object).
std::optional<std::uint64_t> usage_total_tokens(const nlohmann::json& usage);

}  // namespace kavro::vertex
