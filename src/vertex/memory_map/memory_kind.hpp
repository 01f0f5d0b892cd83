#pragma once
// The `kind` of a memory of the memory map.
#include <string_view>

namespace kavro::vertex::memory_map::memory_kind {

inline constexpr std::string_view kFact = "fact";
inline constexpr std::string_view kPreference = "preference";
inline constexpr std::string_view kDecision = "decision";
inline constexpr std::string_view kQuestion = "question";  // a question left open

}  // namespace kavro::vertex::memory_map::memory_kind
