#pragma once
// The wait clock of the seam "wait_speed": the steady clock run `speed` times faster, so that
// the program's timed waits (a start's retries against a held storage, the supervisor's cycles)
// keep their counts, their order and every limit the program measures on the clock, but pass in
// a fraction of the time.
#include <chrono>

#include "common/wait_clock.hpp"

namespace kavro::test_seams {

class FasterWaitClock final : public common::WaitClock {
 public:
  explicit FasterWaitClock(unsigned speed);
  // The time when the clock was made, plus `speed` times the steady time since.
  TimePoint now() override;
  // Sleeps a `speed`th of `duration`, so that now() moves on by at least `duration`.
  void sleep_for(std::chrono::milliseconds duration) override;

 private:
  const unsigned speed_;
  const TimePoint origin_;
};

}  // namespace kavro::test_seams
