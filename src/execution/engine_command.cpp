#include "execution/engine_command.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "common/child_process.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::execution {
namespace {

using common::fail;

constexpr std::string_view kPassedVariables[] = {"HOME",        "PATH",          "TMPDIR",       "XDG_RUNTIME_DIR",
                                                 "DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG"};

std::string_view child_error_text(const std::string& code) {
  if (code == common::kChildPipeFailed) return "EXECUTOR_STDIN_UNAVAILABLE";
  if (code == common::kChildWaitFailed) return "EXECUTOR_WAIT_FAILED";
  return kDockerProcessUnavailable;
}

}  // namespace

std::expected<std::string, std::string> find_engine_client(const std::vector<std::string>& environment) {
  auto path = common::environment_value(environment, "PATH");
  if (!path) return fail(kDockerPathUnavailable);
  std::size_t at = 0;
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
  if (!run) return fail(child_error_text(run.error()));
  switch (run->end) {
    case common::ChildEnd::Cancelled: return fail(kExecutionCancelled);
    case common::ChildEnd::OutputLimit: return fail(kExecutionOutputLimit);
    case common::ChildEnd::TimedOut: return fail(kExecutionTimeout);
    case common::ChildEnd::Exited:
    case common::ChildEnd::Signaled: break;
  }
  if (run->stdin_failed) return fail("EXECUTOR_INPUT_FAILED");
  if (run->out_overflow || run->err_overflow) return fail(kExecutionOutputLimit);
  EngineOutput output{common::utf8_lossy(run->out), common::utf8_lossy(run->err), std::nullopt};
  if (run->end == common::ChildEnd::Exited) output.exit_code = run->exit_code;
  if (private_storage::contains_secret_like_text_extended(output.stdout_text) ||
      private_storage::contains_secret_like_text_extended(output.stderr_text)) {
    return fail(kExecutionSensitiveOutput);
  }
  return output;
}

bool remove_owned_container(const EngineCommand& base, const std::string& name) {
  EngineCommand removal = base;
  removal.args.insert(removal.args.end(), {"container", "rm", "--force", name});
  auto removed = run_engine_command(removal, "", std::chrono::seconds(5), common::make_cancel_flag());
  if (!removed || !removed->exit_code) return false;
  return *removed->exit_code == 0 ||
         (*removed->exit_code == 1 && removed->stderr_text.find("No such container") != std::string::npos);
}

std::string exit_status_text(const std::optional<int>& exit_code) {
  return exit_code ? fmt::format("Some({})", *exit_code) : std::string("None");
}

}  // namespace kavro::execution
