/*
 * Supplies the system time by forwarding to the shared clock function.
 */
#include "common/wall_clock.hpp"

#include "common/clock.hpp"

namespace kavro::common {

std::uint64_t SystemWallClock::unix_time_ms() const { return common::unix_time_ms_now(); }

}  // namespace kavro::common
