/*
 * Runs one media command as a bounded child process and turns the way it ends into either the
 * captured output or one error text. Both public functions go through the same run function and
 * differ in the RunCodes table they pass and in how they treat standard output. That function
 * checks for cancellation, fills the child's spec, waits for the child, then tests the outcome in
 * a fixed order: start failure, forced stop, overflow, exit status. Output is returned only when
 * all four tests pass.
 */
#include "media/tool_runner.hpp"

#include <sys/resource.h>

#include <fmt/format.h>

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "media/media_codes.hpp"

namespace kavro::media {
namespace {

// What differs between the two kinds of run. The memory, processor and stderr limits are missing
// here because both kinds share them. failed_format is read at run time with one argument, so a
// text with a second placeholder would compile and then throw when a tool fails.
struct RunCodes {
  std::size_t stdout_cap;
  std::chrono::milliseconds poll;
  std::string_view unavailable;
  std::string_view wait_failed;
  std::string_view output_limit;
  std::string_view timeout;
  std::string_view failed_format;
};

constexpr RunCodes kToolCodes{kToolOutputCap, std::chrono::milliseconds(20), code::kProcessUnavailable,
                              code::kProcessWaitFailed, code::kOutputLimit, code::kTimeout,
                              "MEDIA_DECODER_FAILED exit={}; raw diagnostics withheld"};
constexpr RunCodes kVisualCodes{kVisualOutputCap, std::chrono::milliseconds(10), code::kVisualProcessUnavailable,
                                code::kVisualWaitFailed, code::kVisualOutputLimit, code::kVisualTimeout,
                                "MEDIA_VISUAL_DECODER_FAILED exit={}; diagnostics withheld"};

using common::fail;

std::expected<common::ChildResult, std::string> run(const MediaToolCommand& command, std::chrono::nanoseconds limit,
                                                    const std::atomic<bool>& cancel, const RunCodes& codes) {
  // A flag that is already set ends the call before any process exists.
  if (cancel.load()) return fail(code::kCancelled);
  common::ChildSpec spec;
  spec.program = command.program;
  spec.program_fd = command.program_fd;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.inherited_fds = command.inherited_fds;
  spec.stdout_spec = {common::OutputMode::Capture, codes.stdout_cap};
  spec.stderr_spec = {common::OutputMode::Capture, kToolOutputCap};
  // Rounds up so that a short limit never becomes zero: 1 ns gives 1 ms, and 1.2 ms gives 2 ms.
  spec.time_limit = std::chrono::ceil<std::chrono::milliseconds>(limit);
  spec.cancel = &cancel;
  spec.poll_interval = codes.poll;
  // Processor time is summed over the child's threads, so a decoder with several threads can reach
  // this limit before the same number of seconds has passed on the clock.
  spec.limits = {{RLIMIT_AS, kProcessMemoryBytes}, {RLIMIT_CPU, kProcessCpuSeconds}};
  spec.forbid_new_processes = true;
  spec.stop_on_overflow = true;
  auto result = common::run_child(spec);
  if (!result) {
    return fail(common::child_start_code(result.error(), {.otherwise = codes.unavailable,
                                                          .pipe_failed = code::kStdoutUnavailable,
                                                          .wait_failed = codes.wait_failed,
                                                          .limits_failed = code::kJobAssignmentFailed}));
  }
  // The order is cancelled, timed out, output limit. All three are plain texts, so a swap would
  // compile and report the wrong cause.
  const common::ChildStopCodes stop_codes{code::kCancelled, codes.timeout, codes.output_limit};
  if (const auto stopped = common::child_stop_code(result->end, stop_codes)) return fail(*stopped);
  // Tested apart from the stop reason, so that output cut at its cap is not returned as complete
  // even if the child ended by itself.
  if (result->out_overflow || result->err_overflow) return fail(codes.output_limit);
  // An empty optional is unequal to 0, so a child ended by a signal fails here too, as
  // "exit=None"; status 1 gives "exit=Some(1)".
  if (const auto exit_code = common::child_exit_code(*result); exit_code != 0) {
    return std::unexpected(fmt::format(fmt::runtime(codes.failed_format), exit_text(exit_code)));
  }
  return std::move(*result);
}

}  // namespace

std::string exit_text(const std::optional<int>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::expected<MediaToolOutput, std::string> run_media_tool(const MediaToolCommand& command,
                                                           std::chrono::nanoseconds limit,
                                                           const std::atomic<bool>& cancel) {
  auto result = KAVRO_TRY(run(command, limit, cancel, kToolCodes));
  return MediaToolOutput{common::utf8_lossy(result.out), common::utf8_lossy(result.err)};
}

std::expected<VisualDecoderOutput, std::string> run_visual_decoder(const MediaToolCommand& command,
                                                                   std::chrono::nanoseconds limit,
                                                                   const std::atomic<bool>& cancel) {
  auto result = KAVRO_TRY(run(command, limit, cancel, kVisualCodes));
  // Image bytes are moved out untouched, since replacing invalid UTF-8 would corrupt them; only
  // the diagnostics are treated as text.
  return VisualDecoderOutput{std::move(result.out), common::utf8_lossy(result.err)};
}

}  // namespace kavro::media
