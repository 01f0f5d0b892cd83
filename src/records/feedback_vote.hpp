#pragma once
// The person's rating of an answer (the `vote` of a message's `feedback`).
#include <string_view>

namespace kavro::records::feedback_vote {

inline constexpr std::string_view kUp = "up";
inline constexpr std::string_view kDown = "down";
inline constexpr std::string_view kNone = "none";  // never stored: asks to take the rating away

}  // namespace kavro::records::feedback_vote
