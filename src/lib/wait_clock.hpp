#pragma once
// The monotonic clock and the waits of start-up and the supervisor, injectable so that tests
// run the long waits in milliseconds.
#include <chrono>

namespace kavro::app {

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

}  // namespace kavro::app
