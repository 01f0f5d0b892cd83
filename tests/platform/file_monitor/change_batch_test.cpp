// The pacing of the file monitor's batches, at given instants: a change waits for the changes to
// pause, a stream of changes is told at its longest wait, and an ended watch leaves the batch.
#include "platform/file_monitor/change_batch.hpp"

#include <gtest/gtest.h>

namespace kavro::platform {
namespace {

using namespace std::chrono_literals;
using Clock = ChangeBatch::Clock;
using Ids = std::vector<WatchId>;

const Clock::time_point t0 = Clock::time_point() + 1h;

TEST(ChangeBatch, AChangeIsToldOnceTheChangesPause) {
  ChangeBatch batch({.quiet = 150ms, .longest = 1000ms});
  EXPECT_FALSE(batch.due());
  EXPECT_EQ(batch.take_due(t0), Ids{});
  batch.add(7, t0);
  batch.add(3, t0 + 100ms);
  batch.add(7, t0 + 120ms);
  EXPECT_EQ(batch.due(), t0 + 270ms);
  EXPECT_EQ(batch.take_due(t0 + 269ms), Ids{});
  EXPECT_EQ(batch.take_due(t0 + 270ms), (Ids{3, 7}));
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(batch.due());
  // The next change starts a batch of its own.
  batch.add(3, t0 + 2s);
  EXPECT_EQ(batch.due(), t0 + 2s + 150ms);
}

TEST(ChangeBatch, AStreamOfChangesIsToldAtItsLongestWait) {
  ChangeBatch batch({.quiet = 150ms, .longest = 1000ms});
  for (auto at = 0ms; at <= 900ms; at += 100ms) {
    batch.add(1, t0 + at);
    EXPECT_EQ(batch.take_due(t0 + at), Ids{}) << at.count();
  }
  EXPECT_EQ(batch.due(), t0 + 1000ms);
  EXPECT_EQ(batch.take_due(t0 + 1000ms), Ids{1});
}

TEST(ChangeBatch, AnEndedWatchLeavesTheBatch) {
  ChangeBatch batch({.quiet = 150ms, .longest = 1000ms});
  batch.add(1, t0);
  batch.add(2, t0);
  batch.forget(1);
  batch.forget(9);
  EXPECT_EQ(batch.take_due(t0 + 150ms), Ids{2});
  batch.add(4, t0 + 1s);
  batch.forget(4);
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(batch.due());
}

}  // namespace
}  // namespace kavro::platform
