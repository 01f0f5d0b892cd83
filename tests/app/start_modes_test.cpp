// Start modes: the switches, the storage open with yield and the supervisor's watch loop.
#include "support/fake_wait_clock.hpp"
#include "host/host_client.hpp"
#include "app/supervisor.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>

namespace kavro::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks how a start reads its switches, how it waits for storage held by another process, and how
// the supervisor's loop decides to end. The last two meet in the marker file:
// supervisor_yield_request writes it to ask for the storage, and supervisor_loop reads it and
// passes the request to its work callback. A fake clock records each sleep, so waits are checked
// as a list of durations. Openers and work callbacks are scripted, and the fixtures keep what they
// saw.
TEST(Switches, MatchWholeArgumentsOnly) {
  struct Row {
    std::vector<std::string> args;
    bool supervisor;
  };
  // The row built with length 24 holds the 23 characters of the switch and a NUL byte. A
  // comparison that stopped at the NUL would wrongly match it.
  const std::vector<Row> rows{
      {{"/usr/bin/kavro"}, false},
      {{"/usr/bin/kavro", "--background-supervisor"}, true},
      {{"--background-supervisor"}, true},  // the program path counts like any argument
      {{"kavro", "--Background-Supervisor"}, false},
      {{"kavro", "--background-supervisor=1"}, false},
      {{"kavro", "--background-supervisor "}, false},
      {{"kavro", "x--background-supervisor"}, false},
      {{"kavro", std::string("--background-supervisor\0", 24)}, false},
      {{"kavro", "\xff\xfe", "--background-supervisor"}, true},  // a non-UTF-8 argument is skipped
  };
  for (const auto& row : rows) EXPECT_EQ(is_background_supervisor_launch(row.args), row.supervisor) << row.args.back();
  const std::vector<std::string> twice{"kavro", "--activate-groq", "--activate-groq"};
  EXPECT_TRUE(has_switch(twice, kActivateGroqSwitch));
  EXPECT_FALSE(has_switch(std::vector<std::string>{"kavro", "--activate-groq=1"}, kActivateGroqSwitch));
}

struct YieldFixture : ::testing::Test {
  testing::TempDir dir;
  fs::path marker() const { return dir.path() / "supervisor-yield"; }
  kavro::testing::FakeWaitClock clock;
  // Counts every call of the opener, the first one included.
  int tries = 0;
  std::vector<std::string> marker_seen;  // marker content at each retry

  // Fails `failures` times with `code`, then succeeds.
  StorageOpener opener(int failures, std::string code = kWriterBusyCode) {
    return [this, failures, code](const fs::path&) -> std::expected<OpenedStorage, std::string> {
      // The first call comes before any request to yield, so the marker is looked at only from the
      // second call on.
      if (tries > 0) {
        std::ifstream in(marker());
        std::string content;
        std::getline(in, content);
        marker_seen.push_back(in ? content : "<none>");
      }
      // With 3 failures, calls one to three see 0, 1 and 2 and fail; the fourth sees 3 and
      // succeeds.
      if (tries++ < failures) return std::unexpected(code);
      return OpenedStorage{nullptr, dir.path() / "root"};
    };
  }
};

TEST_F(YieldFixture, AFirstSuccessNeitherWaitsNorWritesTheMarker) {
  auto result = supervisor_yield_request(false, dir.path(), opener(0), clock, marker());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->root, dir.path() / "root");
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FALSE(fs::exists(marker()));
}

// The opener would succeed on a second call, so the returned error and the single try show that a
// supervisor gives up at once.
TEST_F(YieldFixture, ASupervisorNeverWaitsNorAsks) {
  auto result = supervisor_yield_request(true, dir.path(), opener(1), clock, marker());
  EXPECT_EQ(result.error(), kWriterBusyCode);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FALSE(fs::exists(marker()));
}

// Three failures mean three waits of 500 ms and three retries, each of which finds the marker in
// place. It is removed once the storage opens.
TEST_F(YieldFixture, AnInteractiveStartWaitsForTheSupervisorToGiveWay) {
  auto result = supervisor_yield_request(false, dir.path(), opener(3), clock, marker());
  ASSERT_TRUE(result);
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>(3, 500ms)));
  EXPECT_EQ(marker_seen, (std::vector<std::string>(3, "yield")));
  EXPECT_FALSE(fs::exists(marker()));
}

// One first try and 60 retries make 61 calls. The opener is set to fail 1000 times, so it is the
// retry limit that ends the waiting.
TEST_F(YieldFixture, AfterSixtyFailedRetriesTheLastErrorIsReturnedAndTheMarkerIsGone) {
  auto result = supervisor_yield_request(false, dir.path(), opener(1000), clock, marker());
  EXPECT_EQ(result.error(), kWriterBusyCode);
  EXPECT_EQ(tries, 61);
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>(60, 500ms)));  // thirty seconds
  EXPECT_EQ(marker_seen, (std::vector<std::string>(60, "yield")));  // asked all along
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(YieldFixture, OnlyAHeldLockIsWaitedFor) {
  auto result = supervisor_yield_request(false, dir.path(), opener(1, "MIGRATION_CONFLICT"), clock, marker());
  EXPECT_EQ(result.error(), "MIGRATION_CONFLICT");
  EXPECT_EQ(tries, 1);
  EXPECT_FALSE(fs::exists(marker()));

  // The opener counts with `tries`; left at 1, it would succeed on its first call below and the
  // busy case would not be tested.
  tries = 0;
  result = supervisor_yield_request(false, dir.path(), opener(1), clock, std::nullopt);  // no profile
  EXPECT_EQ(result.error(), kWriterBusyCode);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(clock.sleeps.empty());
}

struct LoopFixture : ::testing::Test {
  testing::TempDir dir;
  fs::path marker() const { return dir.path() / "supervisor-yield"; }
  kavro::testing::FakeWaitClock clock;
  // The yield flag handed to the work callback, one entry per call.
  std::vector<bool> yields;
  // Exit codes are collected here, so the loop's end can be checked without ending the test
  // program.
  std::vector<int> exits;

  // Wraps `work` so that each call is recorded before it is answered. An empty `work` answers
  // nullopt.
  SupervisorLoopInputs inputs(std::function<std::optional<bool>(bool)> work) {
    auto recorded = [this, work](bool yield) -> std::optional<bool> {
      yields.push_back(yield);
      return work ? work(yield) : std::nullopt;
    };
    return SupervisorLoopInputs{clock, marker(), recorded, [this](int code) { exits.push_back(code); }};
  }
  // The loop sleeps once per cycle, so the number of sleeps is the number of cycles.
  std::size_t cycles() const { return clock.sleeps.size(); }
};

TEST_F(LoopFixture, WithoutAStoreItEndsAfterTwelveIdleCycles) {
  // The inputs are built by hand because inputs() would put its recording wrapper in place of the
  // null callback.
  supervisor_loop(SupervisorLoopInputs{clock, marker(), nullptr, [this](int code) { exits.push_back(code); }});
  EXPECT_EQ(cycles(), 12u);
  EXPECT_EQ(clock.sleeps.front(), 5000ms);
  EXPECT_EQ(exits, std::vector<int>{0});
}

// Three cycles with work and then twelve idle ones in a row make 15; without the reset the loop
// would end sooner.
TEST_F(LoopFixture, WorkResetsTheIdleCount) {
  int calls = 0;
  supervisor_loop(inputs([&](bool) { return ++calls <= 3; }));
  EXPECT_EQ(cycles(), 15u);
  EXPECT_EQ(exits, std::vector<int>{0});
}

// Work is reported on every cycle, so the idle count cannot end the loop and only the total time
// does: 720 cycles of 5 s are 3,600 s.
TEST_F(LoopFixture, PendingWorkKeepsItAliveForAtMostAnHour) {
  supervisor_loop(inputs([](bool) { return true; }));
  // 720 cycles reach exactly 3,600 s, which still continues; the next one ends the loop.
  EXPECT_EQ(cycles(), 721u);
  EXPECT_EQ(exits, std::vector<int>{0});
}

// Work is reported twice, so the request does not cut it short. The third call reports none and
// the loop ends there, instead of going through twelve idle cycles.
TEST_F(LoopFixture, AYieldRequestEndsTheFirstCycleWithoutWork) {
  std::ofstream(marker()) << "yield";
  int calls = 0;
  supervisor_loop(inputs([&](bool) { return ++calls <= 2; }));
  EXPECT_EQ(cycles(), 3u);
  EXPECT_EQ(yields, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(LoopFixture, AStaleMarkerIsRemovedAndIgnored) {
  std::ofstream(marker()) << "yield";
  // Both file times are set ten minutes back, which makes the request too old to count: the
  // callback gets false and the loop runs its normal twelve idle cycles.
  utimbuf old{std::time(nullptr) - 600, std::time(nullptr) - 600};
  ASSERT_EQ(utime(marker().c_str(), &old), 0);
  supervisor_loop(inputs([](bool) { return false; }));
  EXPECT_EQ(cycles(), 12u);
  EXPECT_EQ(yields.front(), false);
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(LoopFixture, AnIdleStoreEndsAfterAMinuteOfIdleCycles) {
  supervisor_loop(inputs([](bool) { return false; }));
  EXPECT_EQ(yields, std::vector<bool>(12, false));  // the store was asked on every cycle
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>(12, 5000ms)));
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace kavro::app
