#pragma once
// The children of a sandboxed run (the container engine's client, the python launch): a program,
// its arguments and its whole environment, started with its input on standard input, both outputs
// captured up to 65,536 bytes each (a child that writes more is stopped), ended at its time limit
// or as soon as the stop flag is set.
#include <chrono>
#include <string>
#include <vector>

#include "common/cancel_flag.hpp"
#include "common/child_process.hpp"

namespace kavro::execution {

inline constexpr std::size_t kCappedOutputBytes = 65'536;

struct CappedCommand {
  std::string program;             // an absolute path
  std::vector<std::string> args;   // what follows the program
  std::vector<std::string> env;    // "NAME=value": all the child sees
};

inline common::ChildSpec capped_child_spec(const CappedCommand& command, std::string input,
                                           std::chrono::milliseconds limit, const common::CancelFlag& cancel) {
  common::ChildSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.env = command.env;
  spec.stdin_bytes = std::move(input);
  spec.stdout_spec = {common::OutputMode::Capture, kCappedOutputBytes};
  spec.stderr_spec = {common::OutputMode::Capture, kCappedOutputBytes};
  spec.stop_on_overflow = true;
  spec.time_limit = limit;
  spec.cancel = cancel.get();
  return spec;
}

}  // namespace kavro::execution
