/*
 * Scales time by one factor in both directions: now() multiplies the real time elapsed since
 * construction, and sleep_for() divides the real sleep.
 */
#include "test_seams/faster_wait_clock.hpp"

#include <algorithm>
#include <thread>

namespace kavro::test_seams {

// A speed of 0 becomes 1, since sleep_for() divides by it.
FasterWaitClock::FasterWaitClock(unsigned speed)
    : speed_(std::max(speed, 1u)), origin_(std::chrono::steady_clock::now()) {}

FasterWaitClock::TimePoint FasterWaitClock::now() {
  return origin_ + (std::chrono::steady_clock::now() - origin_) * speed_;
}

void FasterWaitClock::sleep_for(std::chrono::milliseconds duration) {
  // Rounded up, so that a short sleep never becomes none.
  std::this_thread::sleep_for(
      std::chrono::ceil<std::chrono::microseconds>(std::chrono::duration<double, std::micro>(duration) / speed_));
}

}  // namespace kavro::test_seams
