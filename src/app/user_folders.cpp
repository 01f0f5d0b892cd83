/*
 * Resolves the per-user paths from an environment taken from the process on each call; a missing
 * local data folder becomes an error text, a missing profile an empty optional.
 */
#include "app/user_folders.hpp"

#include "common/profile_folders.hpp"
#include "common/try.hpp"

namespace kavro::app {

std::optional<std::filesystem::path> user_profile_folder() {
  return common::profile_folder(common::ProfileEnvironment::from_process());
}

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  auto local = common::local_app_data_folder(common::ProfileEnvironment::from_process());
  if (!local) return std::unexpected(std::string("unknown path: the local data folder cannot be resolved"));
  return *local;
}

std::expected<std::filesystem::path, std::string> private_base_folder(const std::string& identifier) {
  auto local = KAVRO_TRY(local_app_data_folder());
  return local / identifier / "private-r8";
}

std::optional<std::filesystem::path> supervisor_yield_path() {
  auto profile = user_profile_folder();
  // An empty profile counts as none; joined, it would give the relative path
  // ".kavro/supervisor-yield", which depends on the working directory.
  if (!profile || profile->empty()) return std::nullopt;
  return *profile / ".kavro" / "supervisor-yield";
}

}  // namespace kavro::app
