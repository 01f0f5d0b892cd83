/*
 * Finds the container engine's client, builds the base command for it and runs single calls.
 * Callers copy the base command and append their own arguments, so one base serves the image
 * check, the run and the removal. A finished call passes through a fixed chain of failure checks,
 * then decoding, then the screening for secret-like text, before its output is handed on.
 */
#include "execution/engine_command.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::execution {
namespace {

using common::fail;

// Other variables of the caller are not handed to the client, so a setting it needs has to be
// added here.
constexpr std::string_view kPassedVariables[] = {"HOME",        "PATH",          "TMPDIR",       "XDG_RUNTIME_DIR",
                                                 "DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG"};

constexpr common::ChildStartCodes kEngineStartCodes{.otherwise = kDockerProcessUnavailable,
                                                    .pipe_failed = "EXECUTOR_STDIN_UNAVAILABLE",
                                                    .wait_failed = "EXECUTOR_WAIT_FAILED"};
constexpr common::ChildStopCodes kEngineStopCodes{kExecutionCancelled, kExecutionTimeout, kExecutionOutputLimit};

}  // namespace

std::expected<std::string, std::string> find_engine_client(const std::vector<std::string>& environment) {
  auto path = common::environment_value(environment, "PATH");
  if (!path) return fail(kDockerPathUnavailable);
  std::size_t at = 0;
  // For "/usr/bin:/bin" the folders span 0 to 8 and 9 to 13; at then becomes 14, which is past the
  // size of 13, and the loop ends. Empty and relative entries are skipped.
  while (at <= path->size()) {
    std::size_t end = path->find(':', at);
    if (end == std::string_view::npos) end = path->size();
    const std::string_view folder = path->substr(at, end - at);
    at = end + 1;
    if (!folder.starts_with('/')) continue;
    std::string candidate(folder);
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += "docker";
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link named docker does not match and the
    // search goes on with the next folder.
    if (::lstat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return fail(kDockerNotInstalled);
}

EngineCommand engine_command(const std::string& client, const std::vector<std::string>& environment) {
  EngineCommand command{client, {}, {}};
  for (auto name : kPassedVariables) {
    if (auto value = common::environment_value(environment, name)) {
      command.env.push_back(fmt::format("{}={}", name, *value));
    }
  }
  return command;
}

std::expected<EngineOutput, std::string> run_engine_command(const EngineCommand& command, std::string input,
                                                            std::chrono::seconds limit,
                                                            const common::CancelFlag& cancel) {
  auto run = common::run_child(capped_child_spec(command, std::move(input), limit, cancel));
  if (!run) return fail(common::child_start_code(run.error(), kEngineStartCodes));
  // The stop reason is tested before the input and overflow flags, so a child ended by the time
  // limit or the flag is reported as such even if its input also failed.
  if (const auto stopped = common::child_stop_code(run->end, kEngineStopCodes)) return fail(*stopped);
  if (run->stdin_failed) return fail("EXECUTOR_INPUT_FAILED");
  if (run->out_overflow || run->err_overflow) return fail(kExecutionOutputLimit);
  EngineOutput output{common::utf8_lossy(run->out), common::utf8_lossy(run->err), common::child_exit_code(*run)};
  // On a hit the whole output is dropped and only the failure code is returned.
  if (private_storage::contains_secret_like_text_extended(output.stdout_text) ||
      private_storage::contains_secret_like_text_extended(output.stderr_text)) {
    return fail(kExecutionSensitiveOutput);
  }
  return output;
}

bool remove_owned_container(const EngineCommand& base, const std::string& name) {
  EngineCommand removal = base;
  removal.args.insert(removal.args.end(), {"container", "rm", "--force", name});
  // A fresh flag is used on purpose: with the run's own flag, a cancelled run would also cancel
  // its clean-up.
  auto removed = run_engine_command(removal, "", std::chrono::seconds(5), common::make_cancel_flag());
  if (!removed || !removed->exit_code) return false;
  // Exit code 1 alone is not enough, as it also stands for other errors; the message shows that
  // the container had already gone.
  return *removed->exit_code == 0 ||
         (*removed->exit_code == 1 && removed->stderr_text.find("No such container") != std::string::npos);
}

std::string exit_status_text(const std::optional<int>& exit_code) {
  return exit_code ? fmt::format("Some({})", *exit_code) : std::string("None");
}

}  // namespace kavro::execution
