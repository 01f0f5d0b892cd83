/*
 * Backs the injectable wait clock with the real steady clock and a blocking thread sleep.
 */
#include "lib/wait_clock.hpp"

#include <thread>

namespace kavro::app {

WaitClock::TimePoint SteadyWaitClock::now() { return std::chrono::steady_clock::now(); }

void SteadyWaitClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace kavro::app
