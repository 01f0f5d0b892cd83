#include "lib/storage_open.hpp"

#include "lib/user_folders.hpp"

#include <system_error>

namespace kavro::app {

// Stand-in until the private-storage subsystem lands: it forms and creates the storage root
// under the user profile but takes no writer lock. Replaced by the storage's own open.
std::expected<OpenedStorage, std::string> open_private_storage(const std::filesystem::path&) {
  auto profile = user_profile_folder();
  if (!profile) return std::unexpected(std::string(kProfileUnavailableCode));
  const auto root = *profile / ".kavro" / "private-r8";
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected(std::string("PRIVATE_STORAGE_ROOT_UNAVAILABLE"));
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, error);
  return OpenedStorage{std::make_shared<int>(0), root};
}

}  // namespace kavro::app
