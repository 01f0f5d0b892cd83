/*
 * Checks the functions that turn the outcome of a child run into a caller's own codes.
 * `child_start_code` maps a failure to start, `child_stop_code` maps a run that was ended from
 * outside, and `child_exit_code` gives a status only for a normal exit. Each test walks a table of
 * cases.
 */
#include "common/child_run_codes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

struct StartCase {
  std::string failure;
  ChildStartCodes codes;
  std::string_view expected;
};

TEST(ChildRunCodes, EachStartFailureGetsItsOwnCodeOrTheFallback) {
  const ChildStartCodes all{.otherwise = "OTHER",
                            .spawn_failed = "SPAWN",
                            .pipe_failed = "PIPE",
                            .wait_failed = "WAIT",
                            .limits_failed = "LIMITS"};
  // The codes left out keep their defaults, so those failures must fall back to `otherwise`.
  const ChildStartCodes few{.otherwise = "OTHER", .pipe_failed = "PIPE"};
  const std::vector<StartCase> cases = {
      {kChildSpawnFailed, all, "SPAWN"},  {kChildPipeFailed, all, "PIPE"},   {kChildWaitFailed, all, "WAIT"},
      {kChildLimitsFailed, all, "LIMITS"}, {"SOMETHING_ELSE", all, "OTHER"}, {kChildSpawnFailed, few, "OTHER"},
      {kChildPipeFailed, few, "PIPE"},    {kChildWaitFailed, few, "OTHER"},  {kChildLimitsFailed, few, "OTHER"},
  };
  for (const StartCase& c : cases) EXPECT_EQ(child_start_code(c.failure, c.codes), c.expected) << c.failure;
}

TEST(ChildRunCodes, OnlyARunWeEndedHasAStopCodeAndOnlyAnExitHasAStatus) {
  const ChildStopCodes codes{.cancelled = "CANCELLED", .timed_out = "TIMEOUT", .output_limit = "LIMIT"};
  struct Case {
    ChildEnd end;
    std::optional<std::string_view> stop;
    std::optional<int> exit;
  };
  const Case cases[] = {
      {ChildEnd::Cancelled, "CANCELLED", std::nullopt}, {ChildEnd::TimedOut, "TIMEOUT", std::nullopt},
      {ChildEnd::OutputLimit, "LIMIT", std::nullopt},   {ChildEnd::Signaled, std::nullopt, std::nullopt},
      {ChildEnd::Exited, std::nullopt, 3},
  };
  for (const Case& c : cases) {
    // Exit code and signal are filled in for every case, including those where they mean nothing.
    // A function that looked at these fields instead of `end` would return 3 for a cancelled run
    // and fail.
    ChildResult run;
    run.end = c.end;
    run.exit_code = 3;
    run.signal = 9;
    EXPECT_EQ(child_stop_code(c.end, codes), c.stop) << static_cast<int>(c.end);
    EXPECT_EQ(child_exit_code(run), c.exit) << static_cast<int>(c.end);
  }
}

}  // namespace
}  // namespace kavro::common
