#include "media/tool_runner.hpp"

#include <sys/resource.h>

#include <fmt/format.h>

#include "common/child_process.hpp"
#include "common/utf8.hpp"
#include "media/media_codes.hpp"

namespace kavro::media {
namespace {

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

std::string fail(std::string_view code) { return std::string(code); }

std::expected<common::ChildResult, std::string> run(const MediaToolCommand& command, std::chrono::nanoseconds limit,
                                                    const std::atomic<bool>& cancel, const RunCodes& codes) {
  if (cancel.load()) return std::unexpected(fail(code::kCancelled));
  common::ChildSpec spec;
  spec.program = command.program;
  spec.program_fd = command.program_fd;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.inherited_fds = command.inherited_fds;
  spec.stdout_spec = {common::OutputMode::Capture, codes.stdout_cap};
  spec.stderr_spec = {common::OutputMode::Capture, kToolOutputCap};
  spec.time_limit = std::chrono::ceil<std::chrono::milliseconds>(limit);
  spec.cancel = &cancel;
  spec.poll_interval = codes.poll;
  spec.limits = {{RLIMIT_AS, kProcessMemoryBytes}, {RLIMIT_CPU, kProcessCpuSeconds}};
  spec.forbid_new_processes = true;
  spec.stop_on_overflow = true;
  auto result = common::run_child(spec);
  if (!result) {
    if (result.error() == common::kChildLimitsFailed) return std::unexpected(fail(code::kJobAssignmentFailed));
    if (result.error() == common::kChildPipeFailed) return std::unexpected(fail(code::kStdoutUnavailable));
    if (result.error() == common::kChildWaitFailed) return std::unexpected(fail(codes.wait_failed));
    return std::unexpected(fail(codes.unavailable));
  }
  switch (result->end) {
    case common::ChildEnd::Cancelled:
      return std::unexpected(fail(code::kCancelled));
    case common::ChildEnd::OutputLimit:
      return std::unexpected(fail(codes.output_limit));
    case common::ChildEnd::TimedOut:
      return std::unexpected(fail(codes.timeout));
    case common::ChildEnd::Exited:
    case common::ChildEnd::Signaled:
      break;
  }
  if (result->out_overflow || result->err_overflow) return std::unexpected(fail(codes.output_limit));
  if (result->end == common::ChildEnd::Signaled) {
    return std::unexpected(fmt::format(fmt::runtime(codes.failed_format), exit_text(std::nullopt)));
  }
  if (result->exit_code != 0) {
    return std::unexpected(fmt::format(fmt::runtime(codes.failed_format), exit_text(result->exit_code)));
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
  auto result = run(command, limit, cancel, kToolCodes);
  if (!result) return std::unexpected(result.error());
  return MediaToolOutput{common::utf8_lossy(result->out), common::utf8_lossy(result->err)};
}

std::expected<VisualDecoderOutput, std::string> run_visual_decoder(const MediaToolCommand& command,
                                                                   std::chrono::nanoseconds limit,
                                                                   const std::atomic<bool>& cancel) {
  auto result = run(command, limit, cancel, kVisualCodes);
  if (!result) return std::unexpected(result.error());
  return VisualDecoderOutput{std::move(result->out), common::utf8_lossy(result->err)};
}

}  // namespace kavro::media
