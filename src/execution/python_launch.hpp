#pragma once
// One embedded Python script run on this machine's python3, isolated: the request fed on its
// standard input, both outputs capped, a wall-clock limit, the chat's cancel flag, and output
// that looks like a secret refused. What the scripts print is for their callers to judge.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_flag.hpp"
#include "common/wait_clock.hpp"

#include "execution/capped_command.hpp"

namespace kavro::execution {

inline constexpr std::string_view kSandboxPython = "/usr/bin/python3";
inline constexpr std::size_t kPythonOutputCap = kCappedOutputBytes;

using PythonCommand = CappedCommand;

// "/usr/bin/python3 -I -c SCRIPT ARGUMENT" with only HOME of `environment` passed on.
PythonCommand python_command(std::string_view script, std::string_view argument,
                             const std::vector<std::string>& environment);

struct PythonRunOutput {
  std::string stdout_text;
  int exit_code = 0;  // the script's status; 128 + the signal for a script ended by a signal
  std::string stderr_text;
};

// Runs `command` to its end. A non-zero status is data, not an error; the errors are the
// "ROOTLESS_..." codes of a start, a wait, a cancel, a time-out, an output limit or a screen.
// The time limit is measured on `clock`, the steady clock when none is given.
std::expected<PythonRunOutput, std::string> start_python_runner(const PythonCommand& command, std::string stdin_bytes,
                                                                const common::CancelFlag& cancel,
                                                                unsigned timeout_seconds,
                                                                common::WaitClock* clock = nullptr);

}  // namespace kavro::execution
