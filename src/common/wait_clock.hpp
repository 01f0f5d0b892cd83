#pragma once
// The monotonic clock and sleeps of every long wait (start-up, the supervisor, the retries of
// model calls), injectable so that tests run the long waits in milliseconds.
#include <atomic>
#include <chrono>

namespace kavro::common {

class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock and real sleeps.
class SteadyWaitClock final : public WaitClock {
 public:
  TimePoint now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
};

// How often a cancellable wait looks at its stop flag.
inline constexpr std::chrono::milliseconds kWaitStopRecheck{80};

// Waits `duration` on `clock` while watching `stop`: the flag is read when the wait begins and
// again after every `recheck` of sleep. True when the whole duration passed; false as soon as
// the flag is seen set (the wait then ends at once).
bool cancellable_wait(WaitClock& clock, std::chrono::milliseconds duration, const std::atomic<bool>* stop,
                      std::chrono::milliseconds recheck = kWaitStopRecheck);

}  // namespace kavro::common
