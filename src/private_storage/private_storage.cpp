/*
 * Prepares the private storage folder below a user profile and returns it with its pins and its
 * writer lock. The overloads that look up the profile, from the process or a given environment,
 * end in private_storage_prepare. That function works inward: it checks the profile, creates and
 * pins the base folder, then creates and locks the storage folder and confirms that both belong
 * together. Earlier state is migrated only after that, under the lock, and a failure at any step
 * returns an error in place of a storage.
 */
#include "private_storage/private_storage.hpp"

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "private_storage/migration.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kavro::private_storage {
namespace {

constexpr const char* kBaseFolderName = ".kavro";

using common::fail;

// mkdir that accepts an existing folder (a link to a folder too: the link checks judge it).
bool make_folder_at(int dir_fd, const char* name) {
  if (::mkdirat(dir_fd, name, 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  return ::fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<PrivateStorage, std::string> private_root_from_user_profile(
    const std::filesystem::path& app_local_private_r8, const common::ProfileEnvironment& env,
    const CurrentStateText& current) {
  const auto profile = common::profile_folder(env);
  if (!profile) return fail("KAVRO_PROFILE_UNAVAILABLE");
  return private_storage_prepare(app_local_private_r8, *profile, current);
}

std::expected<PrivateStorage, std::string> private_root_from_user_profile(
    const std::filesystem::path& app_local_private_r8, const CurrentStateText& current) {
  return private_root_from_user_profile(app_local_private_r8, common::ProfileEnvironment::from_process(), current);
}

std::expected<PrivateStorage, std::string> private_storage_prepare(
    const std::filesystem::path& app_local_private_r8, const std::filesystem::path& profile,
    const CurrentStateText& current) {
  // A trailing slash would make the system resolve a link at the end of the path before it could
  // be examined.
  const std::filesystem::path own_profile = common::without_trailing_separators(profile);
  if (common::path_is_reparse_point(own_profile)) return fail("KAVRO_STORAGE_LINK_DENIED");

  const std::filesystem::path base = own_profile / kBaseFolderName;
  struct stat info {};
  // stat follows links, so a link leading nowhere skips this check. It then fails in
  // make_folder_at, where mkdirat reports EEXIST and the lookup finds no folder.
  if (::stat(base.c_str(), &info) == 0 && common::path_is_reparse_point(base)) {
    return fail("KAVRO_STORAGE_LINK_DENIED");
  }
  // The profile exists (its metadata was read above), so .kavro is the only folder missing.
  if (!make_folder_at(AT_FDCWD, base.c_str())) return fail("KAVRO_STORAGE_CREATE_FAILED");

  auto base_pin = KAVRO_TRY(private_directory_pin(base));

  if (!make_folder_at(base_pin.fd.get(), kStorageFolderName)) {
    return fail("KAVRO_STORAGE_CREATE_FAILED");
  }
  auto lock = KAVRO_TRY(acquire_writer_lock(base / kStorageFolderName));

  // The locked folder must still be the entry private-r8 of the pinned .kavro.
  struct stat entry {};
  // The folder was made through the pinned descriptor but locked by its path, so the two could
  // differ if .kavro was replaced in between. Device and inode together identify the folder, and a
  // link in its place shows its own inode and is refused.
  if (::fstatat(base_pin.fd.get(), kStorageFolderName, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      entry.st_dev != lock.real_root_pin.device || entry.st_ino != lock.real_root_pin.inode) {
    return fail("PRIVATE_STORAGE_REAL_DIRECTORY_CHANGED");
  }

  const auto legacy_folders = legacy_state_folders(app_local_private_r8, own_profile);
  KAVRO_TRY(migrate_earlier_state(lock, legacy_folders, current));

  return PrivateStorage{
      .base_pin = std::move(base_pin),
      .root_pin = std::move(lock.root_pin),
      .real_root_pin = std::move(lock.real_root_pin),
      .writer_lock = std::move(lock.writer_lock),
      .root = std::move(lock.root),
  };
}

}  // namespace kavro::private_storage
