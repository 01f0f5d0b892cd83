#pragma once
// The `kind` of a progress line a turn sends on its event channel (turn_event_messages.hpp).
#include <string_view>

namespace kavro::vertex::turn_event_kind {

inline constexpr std::string_view kStatus = "status";        // a passing state, not kept in the turn's record
inline constexpr std::string_view kNarration = "narration";  // what the turn is about to do
inline constexpr std::string_view kStep = "step";            // a line tied to one operation

}  // namespace kavro::vertex::turn_event_kind
