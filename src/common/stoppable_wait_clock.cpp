/*
 * Takes time from the inner clock; callers are not told whether a sleep was cut short.
 */
#include "common/stoppable_wait_clock.hpp"

namespace kavro::common {

WaitClock::TimePoint StoppableWaitClock::now() { return inner_.now(); }

void StoppableWaitClock::sleep_for(std::chrono::milliseconds duration) {
  (void)cancellable_wait(inner_, duration, &stop_);
}

}  // namespace kavro::common
