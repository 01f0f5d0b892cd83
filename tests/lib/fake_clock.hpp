#pragma once
// A wait clock whose sleeps advance its own time at once, counting them.
#include "lib/wait_clock.hpp"

#include <functional>
#include <vector>

namespace kavro::app {

class FakeWaitClock final : public WaitClock {
 public:
  TimePoint now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
    if (on_sleep) on_sleep();
  }
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> on_sleep;

 private:
  TimePoint now_{};
};

}  // namespace kavro::app
