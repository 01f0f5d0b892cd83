#pragma once
// The user units of the supervisor's task: a service that runs the program with
// --background-supervisor and a timer that starts it every 15 minutes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kavro::platform {

inline constexpr const char* kSupervisorServiceUnit = "kavro-supervisor.service";
inline constexpr const char* kSupervisorTimerUnit = "kavro-supervisor.timer";
inline constexpr const char* kBackgroundSupervisorSwitch = "--background-supervisor";
inline constexpr std::size_t kTaskCommandMaxBytes = 260;

// The ExecStart= value that runs `program` with --background-supervisor, quoted so that
// nothing in the path can change what runs: the path in double quotes with every '%' doubled
// (systemd's specifiers); systemd expands no variables in the program path. Errors:
//   "SUPERVISOR_EXE_INVALID"    the path is not absolute, is not UTF-8, holds a control
//                               character, a quote or a backslash (which systemd refuses in a
//                               program path), or is not a regular file we may execute
//   "SUPERVISOR_PATH_TOO_LONG"  '"' + path + '" --background-supervisor' exceeds 260 bytes
std::expected<std::string, std::string> supervisor_exec_start(const std::filesystem::path& program);

// The texts of the two unit files.
std::string supervisor_service_unit(const std::string& exec_start);
std::string supervisor_timer_unit();

// Writes both unit files into `folder` (made with its parents when missing), each whole
// through a temporary file and a rename. Fails with "SUPERVISOR_REGISTRATION_FAILED".
std::expected<void, std::string> write_supervisor_units(const std::filesystem::path& folder,
                                                        const std::string& exec_start);

// The ExecStart= value of the service file in `folder`, when it can be read.
std::optional<std::string> registered_exec_start(const std::filesystem::path& folder);

// Removes both unit files from `folder`; a missing file counts as removed.
bool remove_supervisor_units(const std::filesystem::path& folder);

}  // namespace kavro::platform
