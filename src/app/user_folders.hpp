#pragma once
// The user's folders on Linux in place of the Windows profile folders: the profile is
// `USERPROFILE` when set, else `HOME`; the local application-data folder is `LOCALAPPDATA`
// when set, else `$XDG_DATA_HOME`, else `~/.local/share`.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kavro::app {

std::optional<std::filesystem::path> user_profile_folder();
std::expected<std::filesystem::path, std::string> local_app_data_folder();

// The base folder of set-up: the local application-data folder joined with the application
// identifier and "private-r8".
std::expected<std::filesystem::path, std::string> private_base_folder(const std::string& identifier);

// The yield marker `~/.kavro/supervisor-yield`; none without a user profile.
std::optional<std::filesystem::path> supervisor_yield_path();

}  // namespace kavro::app
