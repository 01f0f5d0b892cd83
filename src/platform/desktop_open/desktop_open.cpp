#include "platform/desktop_open/desktop_open.hpp"

#include "common/child_process.hpp"
#include "common/program_environment.hpp"

namespace kavro::platform {

bool open_with_desktop(const std::string& target, const std::vector<std::string>& environment,
                       std::chrono::milliseconds time_limit) {
  if (target.empty() || target.front() == '-') return false;
  const auto path_variable = common::environment_value(environment, "PATH");
  if (!path_variable) return false;
  const auto program = common::find_program_on_path(*path_variable, "xdg-open");
  if (!program) return false;
  common::ChildSpec spec;
  spec.program = *program;
  spec.args = {target};
  spec.env = environment;
  // The application it starts may keep its streams open for as long as it runs.
  spec.stdout_spec = {common::OutputMode::Discard, 0};
  spec.stderr_spec = {common::OutputMode::Discard, 0};
  spec.time_limit = time_limit;
  spec.end_group_on_exit = false;
  auto result = common::run_child(spec);
  return result && result->end == common::ChildEnd::Exited && result->exit_code == 0;
}

}  // namespace kavro::platform
