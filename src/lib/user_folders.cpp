/*
 * Resolves per-user folders from environment variables, in a fixed order of preference, and builds
 * the private base folder and the supervisor yield path on them. It only forms paths: nothing is
 * created or looked up on disk.
 */
#include "lib/user_folders.hpp"

#include <cstdlib>

namespace kavro::app {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would depend on the working directory, so it counts as unset and the caller
  // tries its next variable.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> user_profile_folder() {
  if (auto profile = absolute_env("USERPROFILE")) return profile;
  return absolute_env("HOME");
}

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  if (auto local = absolute_env("LOCALAPPDATA")) return *local;
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data;
  // HOME=/home/u gives /home/u/.local/share, reached only when both earlier variables are
  // unusable.
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::unexpected(std::string("unknown path: the local data folder cannot be resolved"));
}

std::expected<std::filesystem::path, std::string> private_base_folder(const std::string& identifier) {
  auto local = local_app_data_folder();
  if (!local) return std::unexpected(local.error());
  return *local / identifier / "private-r8";
}

std::optional<std::filesystem::path> supervisor_yield_path() {
  auto profile = user_profile_folder();
  if (!profile) return std::nullopt;
  return *profile / ".kavro" / "supervisor-yield";
}

}  // namespace kavro::app
