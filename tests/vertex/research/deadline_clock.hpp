#pragma once
// A wait clock the research tests share between the waiting task and the model call's worker:
// its time moves only by the sleeps of the call (atomically), or jumps past a deadline once a
// condition holds (a request the fake service is holding has arrived).
#include <atomic>
#include <chrono>
#include <functional>

#include "common/wait_clock.hpp"

namespace kavro::vertex::research {

class DeadlineClock final : public common::WaitClock {
 public:
  TimePoint now() override {
    if (jump_when && jump_when()) return TimePoint{} + std::chrono::hours(24);
    return TimePoint{} + std::chrono::nanoseconds(ns_.load());
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  }
  // Set before the clock is shared.
  std::function<bool()> jump_when;

 private:
  std::atomic<long long> ns_{0};
};

inline common::WaitClock::TimePoint clock_start() { return common::WaitClock::TimePoint{}; }

}  // namespace kavro::vertex::research
