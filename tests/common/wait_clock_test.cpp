/*
 * Checks that a cancellable wait sleeps in short slices and looks at its stop flag between them,
 * mostly on a fake clock that records the sleeps, and once with a real clock and thread.
 */
#include "common/wait_clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_wait_clock.hpp"

namespace kavro::common {
namespace {

using namespace std::chrono_literals;
using kavro::testing::FakeWaitClock;

TEST(CancellableWaitTest, SleepsTheWholeDurationInRecheckSlices) {
  FakeWaitClock clock;
  std::atomic<bool> stop{false};
  EXPECT_TRUE(cancellable_wait(clock, 3000ms, &stop));
  EXPECT_EQ(clock.elapsed_ms(), 3000);
  ASSERT_FALSE(clock.sleeps.empty());
  for (auto slice : clock.sleeps) EXPECT_LE(slice, kWaitStopRecheck);
  EXPECT_EQ(clock.sleeps.back(), 40ms);  // 3000 = 37 x 80 + 40

  // A zero wait succeeds without sleeping, and the flag pointer may be null.
  FakeWaitClock unwatched;
  EXPECT_TRUE(cancellable_wait(unwatched, 0ms, nullptr));
  EXPECT_TRUE(unwatched.sleeps.empty());
}

TEST(CancellableWaitTest, AStopEndsTheWaitAtTheNextLook) {
  FakeWaitClock clock;
  std::atomic<bool> stop{false};
  // Twelve slices reach only 960 ms, so the thirteenth raises the flag, just before the wait looks
  // again.
  clock.on_sleep = [&] {
    if (clock.elapsed_ms() >= 1000) stop = true;
  };
  EXPECT_FALSE(cancellable_wait(clock, 60s, &stop));
  EXPECT_EQ(clock.elapsed_ms(), 1040);  // the first 80 ms slice that ends past one second

  // The flag is still raised from the wait above, so this one must look before its first sleep.
  FakeWaitClock already;
  EXPECT_FALSE(cancellable_wait(already, 10s, &stop));
  EXPECT_TRUE(already.sleeps.empty());
}

TEST(CancellableWaitTest, ARealStopEndsALongWaitWithinItsRecheck) {
  SteadyWaitClock clock;
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cancellable_wait(clock, 120s, &stop));
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_LT(took, 2s);  // 100 ms until the stop, then at most one 80 ms slice
}

}  // namespace
}  // namespace kavro::common
