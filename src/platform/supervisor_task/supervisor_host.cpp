/*
 * Finds the path of the running program through /proc, and takes from the environment the folder
 * that holds the user's systemd units.
 */
#include "platform/supervisor_task/supervisor_host.hpp"

#include "common/program_environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kavro::platform {

std::expected<std::filesystem::path, std::string> running_program_path() {
  std::string buffer(4'096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no NUL and does not report a cut, so a result that fills all 4096 bytes may be
  // incomplete and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer.front() != '/') {
    return std::unexpected(std::string("SUPERVISOR_EXE_UNAVAILABLE"));
  }
  buffer.resize(static_cast<std::size_t>(length));
  // A program that was deleted or replaced while running has no path to start it by.
  struct stat running {}, named {};
  // The /proc entry leads to the file being run even after its name is gone; equal device and
  // inode show that the path still names that file.
  if (::stat("/proc/self/exe", &running) != 0 || ::stat(buffer.c_str(), &named) != 0 ||
      running.st_dev != named.st_dev || running.st_ino != named.st_ino) {
    return std::unexpected(std::string("SUPERVISOR_EXE_UNAVAILABLE"));
  }
  return std::filesystem::path(std::move(buffer));
}

SupervisorHost SupervisorHost::from_process() {
  SupervisorHost host;
  host.environment = common::process_environment();
  return host;
}

std::optional<std::filesystem::path> user_unit_folder(const std::vector<std::string>& environment) {
  const auto config = environment_value(environment, "XDG_CONFIG_HOME");
  // A relative value is passed over: "conf" with HOME=/home/u gives /home/u/.config/systemd/user.
  if (config && config->starts_with('/')) return std::filesystem::path(*config) / "systemd/user";
  const auto home = environment_value(environment, "HOME");
  if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".config/systemd/user";
  return std::nullopt;
}

}  // namespace kavro::platform
