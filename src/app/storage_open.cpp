/*
 * Opens the private storage and wraps the result as a type-erased handle plus its root path.
 */
#include "app/storage_open.hpp"

#include "common/try.hpp"
#include "private_storage/private_storage.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::app {

std::expected<OpenedStorage, std::string> open_private_storage(const std::filesystem::path& base) {
  auto opened = KAVRO_TRY(private_storage::private_root_from_user_profile(base, vertex::stored_state_text));
  // Copied first, because the next line moves `opened` away.
  auto root = opened.root;
  return OpenedStorage{std::make_shared<private_storage::PrivateStorage>(std::move(opened)), std::move(root)};
}

}  // namespace kavro::app
