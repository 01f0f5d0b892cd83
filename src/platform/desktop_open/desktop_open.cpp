/*
 * Hands files and addresses to the desktop by running helper programs found on the PATH of the
 * given environment, not that of this process. Revealing a file first asks the file manager over
 * D-Bus and, if that fails, falls back to opening the parent folder through the same route as a
 * plain open. Both helpers have their output discarded and run under a time limit, and the two
 * bool functions reduce the detailed outcome to opened or not.
 */
#include "platform/desktop_open/desktop_open.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/program_environment.hpp"

namespace kavro::platform {
namespace {

// Explicit ASCII ranges keep the result independent of the locale. '/' is included so that the
// path's separators survive encoding.
bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// ShowItems of the session's file manager; false when gdbus is missing or the call fails.
bool show_items(const std::string& path, const std::vector<std::string>& environment,
                std::chrono::milliseconds time_limit) {
  const auto path_variable = common::environment_value(environment, "PATH");
  if (!path_variable) return false;
  const auto program = common::find_program_on_path(*path_variable, "gdbus");
  if (!program) return false;
  common::ChildSpec spec;
  spec.program = *program;
  // The address holds no quote once encoded, so it stands as one GVariant string.
  spec.args = {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
               "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
               fmt::format("['{}']", file_address(path)), ""};
  spec.env = environment;
  spec.stdout_spec = {common::OutputMode::Discard, 0};
  spec.stderr_spec = {common::OutputMode::Discard, 0};
  spec.time_limit = time_limit;
  auto result = common::run_child(spec);
  // A child that could not be run and one that ended without exit code 0 look the same here;
  // either sends desktop_reveal to its fallback.
  return result && common::child_exit_code(*result) == 0;
}

}  // namespace

std::string file_address(const std::string& path) {
  std::string out = "file://";
  for (const char byte : path) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be formatted as
    // negative numbers.
    const auto c = static_cast<unsigned char>(byte);
    if (is_unreserved(c)) {
      out.push_back(byte);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

DesktopOpen desktop_reveal(const std::string& path, const std::vector<std::string>& environment,
                           std::chrono::milliseconds time_limit) {
  if (path.empty() || path.front() != '/') return DesktopOpen::not_started;
  if (show_items(path, environment, time_limit)) return DesktopOpen::opened;
  // For "/a/b.txt" this opens "/a". The second attempt gets the full time limit again, so a reveal
  // can wait for about twice `time_limit`.
  return desktop_open(std::filesystem::path(path).parent_path().string(), environment, time_limit);
}

bool reveal_with_desktop(const std::string& path, const std::vector<std::string>& environment,
                         std::chrono::milliseconds time_limit) {
  return desktop_reveal(path, environment, time_limit) == DesktopOpen::opened;
}

DesktopOpen desktop_open(const std::string& target, const std::vector<std::string>& environment,
                         std::chrono::milliseconds time_limit) {
  // The target is the helper's first argument, where a leading '-' would be parsed as an option.
  if (target.empty() || target.front() == '-') return DesktopOpen::not_started;
  const auto path_variable = common::environment_value(environment, "PATH");
  const auto program = path_variable ? common::find_program_on_path(*path_variable, "xdg-open") : std::nullopt;
  if (!program) return DesktopOpen::no_opener;
  common::ChildSpec spec;
  spec.program = *program;
  spec.args = {target};
  spec.env = environment;
  // The application it starts may keep its streams open for as long as it runs.
  spec.stdout_spec = {common::OutputMode::Discard, 0};
  spec.stderr_spec = {common::OutputMode::Discard, 0};
  spec.time_limit = time_limit;
  // The opened application may share xdg-open's process group, and it has to outlive that
  // short-lived helper.
  spec.end_group_on_exit = false;
  auto result = common::run_child(spec);
  if (!result) return DesktopOpen::not_started;
  // Tested before the exit code, so that a time-out is not reported as an ordinary failure.
  if (result->end == common::ChildEnd::TimedOut) return DesktopOpen::timed_out;
  // A child that left no exit code becomes -1 and so lands in `failed`.
  switch (common::child_exit_code(*result).value_or(-1)) {
    case 0: return DesktopOpen::opened;
    case 2: return DesktopOpen::target_missing;
    case 3: return DesktopOpen::no_application;
    default: return DesktopOpen::failed;
  }
}

bool open_with_desktop(const std::string& target, const std::vector<std::string>& environment,
                       std::chrono::milliseconds time_limit) {
  return desktop_open(target, environment, time_limit) == DesktopOpen::opened;
}

}  // namespace kavro::platform
