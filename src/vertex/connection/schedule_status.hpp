#pragma once
// The `status` of a scheduled chat in the conversation store, as far as the store reads it.
#include <string_view>

namespace kavro::vertex::schedule_status {

inline constexpr std::string_view kReady = "READY";      // waiting for its time
inline constexpr std::string_view kRunning = "RUNNING";  // its chat is running
inline constexpr std::string_view kPaused = "PAUSED";    // stopped by the user until authorised
// Left RUNNING when the program stopped; it is not run again by itself.
inline constexpr std::string_view kInterruptedNoAutoRetry = "INTERRUPTED_NO_AUTO_RETRY";

}  // namespace kavro::vertex::schedule_status
