/*
 * Waits in short sleeps on an injectable clock, so that a stop flag is noticed between them.
 */
#include "common/wait_clock.hpp"

#include <algorithm>
#include <thread>

namespace kavro::common {

WaitClock::TimePoint SteadyWaitClock::now() { return std::chrono::steady_clock::now(); }

void SteadyWaitClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool cancellable_wait(WaitClock& clock, std::chrono::milliseconds duration, const std::atomic<bool>* stop,
                      std::chrono::milliseconds recheck) {
  const auto until = clock.now() + duration;
  // At least 1 ms, or a zero `recheck` would spin without sleeping.
  const auto slice = std::max(recheck, std::chrono::milliseconds(1));
  for (;;) {
    if (stop != nullptr && stop->load()) return false;
    const auto now = clock.now();
    if (now >= until) return true;
    // Rounded up, so a remainder under 1 ms still sleeps.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    clock.sleep_for(std::min(left, slice));
  }
}

}  // namespace kavro::common
