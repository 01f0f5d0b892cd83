#pragma once
// A wait clock whose sleeps end as soon as a stop flag is set.
#include <atomic>
#include <chrono>

#include "common/wait_clock.hpp"

namespace kavro::common {

// Another clock's time, with sleeps that end as soon as `stop` is set (each one a cancellable
// wait), so that everything a worker waits for through it ends promptly when it is told to end.
// `inner` and `stop` outlive the clock.
class StoppableWaitClock final : public WaitClock {
 public:
  StoppableWaitClock(WaitClock& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
  TimePoint now() override;
  void sleep_for(std::chrono::milliseconds duration) override;

 private:
  WaitClock& inner_;
  const std::atomic<bool>& stop_;
};

}  // namespace kavro::common
