#pragma once
// A caller's own codes for the ways a run of `run_child` fails before the program's own exit
// stands. Each caller that starts a program names its codes once, in its own table; which of
// run_child's outcomes gets which of them is decided here, the same for every caller.
#include <optional>
#include <string_view>

#include "common/child_process.hpp"

namespace kavro::common {

// The codes of a run that never gave a result (run_child's error). A failure without a code of
// its own here gets `otherwise`.
struct ChildStartCodes {
  std::string_view otherwise;
  std::optional<std::string_view> spawn_failed{};
  std::optional<std::string_view> pipe_failed{};
  std::optional<std::string_view> wait_failed{};
  std::optional<std::string_view> limits_failed{};
};

// The caller's code for `failure`, one of run_child's error codes.
std::string_view child_start_code(std::string_view failure, const ChildStartCodes& codes);

// The codes of a run that the program did not end by itself.
struct ChildStopCodes {
  std::string_view cancelled;
  std::string_view timed_out;
  std::string_view output_limit;
};

// The caller's code for a run that ended by cancellation, time-out or an output cap; nothing for
// a program that exited or was ended by a signal, whose own outcome then stands.
std::optional<std::string_view> child_stop_code(ChildEnd end, const ChildStopCodes& codes);

// The program's exit status when it ended by itself; nothing when a signal or we ended it.
std::optional<int> child_exit_code(const ChildResult& run);

}  // namespace kavro::common
