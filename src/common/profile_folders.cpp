/*
 * Works out the folders from a snapshot of the environment, by string tests alone: no folder is
 * created or looked up on disk. Both application-data functions go through one helper and differ
 * only in their variables and the suffix under the profile.
 */
#include "common/profile_folders.hpp"

#include <cstdlib>

namespace kavro::common {
namespace {

// Keeps unset (nullopt) apart from set but empty, a difference that profile_folder relies on.
std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_absolute_value(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty() && value->front() == '/';
}

std::optional<std::filesystem::path> app_data_folder(const ProfileEnvironment& env,
                                                     const std::optional<std::string>& own,
                                                     const std::optional<std::string>& xdg,
                                                     const char* under_profile) {
  if (is_absolute_value(own)) return std::filesystem::path(*own);
  if (is_absolute_value(xdg)) return std::filesystem::path(*xdg);
  auto profile = profile_folder(env);
  // An empty USERPROFILE still hides HOME: with HOME=/home/u the profile is then an empty path,
  // which is not absolute, so there is no folder.
  if (!profile || !profile->is_absolute()) return std::nullopt;
  return *profile / under_profile;
}

}  // namespace

ProfileEnvironment ProfileEnvironment::from_process() {
  return ProfileEnvironment{
      .userprofile = read_variable("USERPROFILE"),
      .home = read_variable("HOME"),
      .localappdata = read_variable("LOCALAPPDATA"),
      .xdg_data_home = read_variable("XDG_DATA_HOME"),
      .appdata = read_variable("APPDATA"),
      .xdg_config_home = read_variable("XDG_CONFIG_HOME"),
  };
}

std::optional<std::filesystem::path> profile_folder(const ProfileEnvironment& env) {
  if (env.userprofile) return std::filesystem::path(*env.userprofile);
  if (env.home) return std::filesystem::path(*env.home);
  return std::nullopt;
}

std::optional<std::filesystem::path> local_app_data_folder(const ProfileEnvironment& env) {
  // With only HOME=/home/u set, this gives /home/u/.local/share.
  return app_data_folder(env, env.localappdata, env.xdg_data_home, ".local/share");
}

std::optional<std::filesystem::path> roaming_app_data_folder(const ProfileEnvironment& env) {
  return app_data_folder(env, env.appdata, env.xdg_config_home, ".config");
}

}  // namespace kavro::common
