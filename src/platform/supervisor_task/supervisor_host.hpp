#pragma once
// What the supervisor's scheduled task needs of the running program and its session: the
// environment the system tool runs with, and the program the task starts.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_environment.hpp"

namespace kavro::platform {

// The full path of the running program (/proc/self/exe), or "SUPERVISOR_EXE_UNAVAILABLE" when
// it cannot be read or the file it named has been deleted or replaced since.
std::expected<std::filesystem::path, std::string> running_program_path();

struct SupervisorHost {
  // "NAME=value" entries: all that systemctl sees, and where PATH (to find it), HOME and
  // XDG_CONFIG_HOME (to find the user unit folder) are read.
  std::vector<std::string> environment;
  // The program the task runs with --background-supervisor.
  std::function<std::expected<std::filesystem::path, std::string>()> program = running_program_path;
  // How long one systemctl run may take before it is killed.
  std::chrono::milliseconds tool_time_limit{30'000};

  // The environment of the running process, read once, and the running program.
  static SupervisorHost from_process();
};

using common::environment_value;

// The folder of the user's systemd units: $XDG_CONFIG_HOME/systemd/user when that is an
// absolute path, else $HOME/.config/systemd/user; nothing when neither applies.
std::optional<std::filesystem::path> user_unit_folder(const std::vector<std::string>& environment);

}  // namespace kavro::platform
