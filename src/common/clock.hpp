#pragma once
// Wall-clock time in milliseconds since the Unix epoch: the one source of every `_ms` field.
#include <cstdint>

namespace kavro::common {

// Milliseconds since the Unix epoch; 0 when the system clock reads before the epoch.
std::uint64_t unix_time_ms_now();

}  // namespace kavro::common
