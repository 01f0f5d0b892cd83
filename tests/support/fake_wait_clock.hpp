#pragma once
// A wait clock whose sleeps advance its own time at once, counting them.
#include <functional>
#include <vector>

#include "common/wait_clock.hpp"

namespace kavro::testing {

class FakeWaitClock final : public common::WaitClock {
 public:
  TimePoint now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
    if (on_sleep) on_sleep();
  }
  // Milliseconds since the clock was made.
  long long elapsed_ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint{}).count(); }

  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> on_sleep;

 private:
  TimePoint now_{};
};

}  // namespace kavro::testing
