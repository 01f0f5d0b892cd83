#pragma once
// The thinking levels of a chat's model calls, from the least deliberation to the most: what a
// conversation holds as its `thinking`, what the router decides for a turn (held there as the
// enum gateway::router::Thinking, written with these texts) and what a model call asks for.
#include <string_view>

namespace kavro::records::thinking_level {

inline constexpr std::string_view kMinimal = "MINIMAL";  // the fast level, only with the flash-lite model
inline constexpr std::string_view kLow = "LOW";
inline constexpr std::string_view kMedium = "MEDIUM";
inline constexpr std::string_view kHigh = "HIGH";

}  // namespace kavro::records::thinking_level
