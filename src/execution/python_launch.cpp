/*
 * A script is turned into a capped child command, run to its end, and its result sorted into
 * either one error code or decoded output. python_command builds what start_python_runner takes.
 * The checks run in a fixed order: start failure, early stop, overflow, then the secret screen,
 * and the first that applies decides the code.
 */
#include "execution/python_launch.hpp"

#include <chrono>

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::execution {

using common::fail;

PythonCommand python_command(std::string_view script, std::string_view argument,
                             const std::vector<std::string>& environment) {
  // -I makes Python ignore PYTHON* variables and the user's site folder; the script and its
  // argument are separate argv entries, so no shell quoting is involved.
  PythonCommand command{std::string(kSandboxPython), {"-I", "-c", std::string(script), std::string(argument)}, {}};
  // An environment without HOME leaves the command's list empty.
  if (auto home = common::environment_value(environment, "HOME")) command.env.push_back("HOME=" + std::string(*home));
  return command;
}

std::expected<PythonRunOutput, std::string> start_python_runner(const PythonCommand& command, std::string stdin_bytes,
                                                                const common::CancelFlag& cancel,
                                                                unsigned timeout_seconds, common::WaitClock* clock) {
  common::ChildSpec spec =
      capped_child_spec(command, std::move(stdin_bytes), std::chrono::seconds(timeout_seconds), cancel);
  spec.clock = clock;
  auto run = common::run_child(spec);
  if (!run) {
    return fail(common::child_start_code(run.error(), {.otherwise = "ROOTLESS_WSL_START_FAILED",
                                                       .pipe_failed = "ROOTLESS_STDIN_UNAVAILABLE",
                                                       .wait_failed = "ROOTLESS_WAIT_FAILED"}));
  }
  const common::ChildStopCodes stop_codes{"ROOTLESS_CANCELLED", "ROOTLESS_TIMEOUT", "ROOTLESS_OUTPUT_LIMIT"};
  if (const auto stopped = common::child_stop_code(run->end, stop_codes)) return fail(*stopped);
  // Truncated output is refused even when the child ended by itself.
  if (run->out_overflow || run->err_overflow) return fail("ROOTLESS_OUTPUT_LIMIT");
  PythonRunOutput output{common::utf8_lossy(run->out), run->exit_code, common::utf8_lossy(run->err)};
  // Signal 9 becomes 137, as shells report it.
  if (run->end == common::ChildEnd::Signaled) output.exit_code = 128 + run->signal;
  // Both streams are screened before either is returned, so one match withholds the whole result,
  // exit code included.
  if (private_storage::contains_secret_like_text_extended(output.stdout_text) ||
      private_storage::contains_secret_like_text_extended(output.stderr_text)) {
    return fail("ROOTLESS_SENSITIVE_OUTPUT_BLOCKED");
  }
  return output;
}

}  // namespace kavro::execution
