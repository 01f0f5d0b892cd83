/*
 * Runs systemctl as a child process for the user's service manager and returns whether it exited
 * with 0 and what it printed. The output is collected under a size cap and a time limit, then
 * passed through utf8_lossy so that callers get valid UTF-8.
 */
#include "platform/supervisor_task/systemctl_tool.hpp"

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace kavro::platform {
namespace {

constexpr std::size_t kOutputCap = 64 * 1024;

using common::fail;

// Copies well-formed sequences unchanged and puts U+FFFD in place of each bad one: the bytes 'a',
// 0xFF, 'b' become 'a', U+FFFD, 'b'.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    // Moves `at` by at least one byte even on a bad sequence, so the loop always ends.
    U8_NEXT(data, at, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return out;
}

}  // namespace

std::expected<ToolOutcome, std::string> run_systemctl(const SupervisorHost& host,
                                                      const std::vector<std::string>& args) {
  const auto path_variable = environment_value(host.environment, "PATH");
  if (!path_variable) return fail("SUPERVISOR_SYSTEMROOT_UNAVAILABLE");
  const auto program = common::find_program_on_path(*path_variable, "systemctl");
  if (!program) return fail("SUPERVISOR_SCHTASKS_UNAVAILABLE");

  common::ChildSpec spec;
  spec.program = *program;
  spec.args = {"--user", "--no-pager"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = host.environment;
  spec.stdout_spec = {common::OutputMode::Capture, kOutputCap};
  spec.stderr_spec = {common::OutputMode::Discard, 0};
  spec.time_limit = host.tool_time_limit;
  auto result = common::run_child(spec);
  // Another exit code than 0 is not caught here; it becomes `success` false, which a status query
  // needs as its answer.
  if (!result || result->out_overflow || result->end == common::ChildEnd::TimedOut ||
      result->end == common::ChildEnd::Cancelled) {
    return fail("SUPERVISOR_SCHTASKS_UNAVAILABLE");
  }
  return ToolOutcome{
      .success = common::child_exit_code(*result) == 0,
      .output = utf8_lossy(result->out),
  };
}

}  // namespace kavro::platform
