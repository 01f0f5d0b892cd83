#pragma once
// The user's profile folder and application-data folders on Linux, from the environment.
//
//   profile:           USERPROFILE when set, else HOME
//   local app data:    LOCALAPPDATA, else XDG_DATA_HOME, else <profile>/.local/share
//   roaming app data:  APPDATA, else XDG_CONFIG_HOME, else <profile>/.config
//
// The environment is passed in as a value, so callers read the process environment once and
// tests give each case its own folders without touching the process.
#include <filesystem>
#include <optional>
#include <string>

namespace kavro::common {

struct ProfileEnvironment {
  std::optional<std::string> userprofile{};      // USERPROFILE
  std::optional<std::string> home{};             // HOME
  std::optional<std::string> localappdata{};     // LOCALAPPDATA
  std::optional<std::string> xdg_data_home{};    // XDG_DATA_HOME
  std::optional<std::string> appdata{};          // APPDATA
  std::optional<std::string> xdg_config_home{};  // XDG_CONFIG_HOME

  // The variables of the running process, read once. Not safe against a concurrent setenv.
  static ProfileEnvironment from_process();
};

// The profile folder: USERPROFILE when set (an empty value is returned unchanged, and then
// fails wherever it is used), else HOME; nullopt when neither is set.
std::optional<std::filesystem::path> profile_folder(const ProfileEnvironment& env);

// The local application-data folder. LOCALAPPDATA and XDG_DATA_HOME count only when they hold
// an absolute path (the XDG rule: an empty or relative value is ignored); nullopt when no
// variable applies and the profile folder is missing or not an absolute path.
std::optional<std::filesystem::path> local_app_data_folder(const ProfileEnvironment& env);

// The roaming application-data folder, by the same rule with APPDATA and XDG_CONFIG_HOME.
std::optional<std::filesystem::path> roaming_app_data_folder(const ProfileEnvironment& env);

}  // namespace kavro::common
