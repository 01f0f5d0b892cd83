#include "private_storage/writer_lock.hpp"

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "private_storage/handle_scope.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace kavro::private_storage {
namespace {

using common::fail;

std::string_view last_component(std::string_view path) {
  const auto components = path_components(path);
  return components.empty() ? std::string_view() : components.back();
}

// Opens (creating when missing) and locks writer.lock inside the pinned folder.
std::expected<common::UniqueFd, std::string> open_and_lock(const DirectoryPin& root_pin) {
  common::UniqueFd lock(::openat(root_pin.fd.get(), kWriterLockName,
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) {
    // A symbolic link (dangling, or put in place since the link check) or a folder at the
    // lock's name is not a regular lock file.
    if (errno == ELOOP || errno == EISDIR) return fail("PRIVATE_STORAGE_LOCK_NOT_REGULAR");
    return fail("PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE");
  }
  // flock, never fcntl record locks: those drop when any descriptor of the file closes.
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return fail("PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE");
  }
  return lock;
}

bool same_object(const struct stat& info, dev_t device, ino_t inode) {
  return info.st_dev == device && info.st_ino == inode;
}

}  // namespace

std::expected<WriterLock, std::string> acquire_writer_lock(const std::filesystem::path& given) {
  const std::filesystem::path folder = common::without_trailing_separators(given);
  if (last_component(folder.native()) != kStorageFolderName) {
    return fail("PRIVATE_STORAGE_NAMESPACE_DENIED");
  }
  if (common::path_is_reparse_point(folder)) return fail("PRIVATE_STORAGE_NAMESPACE_DENIED");

  // A link to an existing file; a dangling link is found once opened.
  const std::filesystem::path lock_path = folder / kWriterLockName;
  struct stat target {};
  if (::stat(lock_path.c_str(), &target) == 0 && common::path_is_reparse_point(lock_path)) {
    return fail("PRIVATE_STORAGE_LOCK_LINK_DENIED");
  }

  auto root_pin = KAVRO_TRY(private_directory_pin(folder));

  auto lock = KAVRO_TRY(open_and_lock(root_pin));

  struct stat lock_info {};
  if (::fstat(lock.get(), &lock_info) != 0) return fail("PRIVATE_STORAGE_METADATA_FAILED");
  if (!S_ISREG(lock_info.st_mode)) return fail("PRIVATE_STORAGE_LOCK_NOT_REGULAR");
  KAVRO_TRY(common::ensure_single_link_file(lock.get()));

  // Bind the lock to the folder that really holds it, whatever path led there.
  auto lock_final = KAVRO_TRY(handle_final_path(lock.get()));
  if (last_component(lock_final.native()) != kWriterLockName) {
    return fail("PRIVATE_STORAGE_LOCK_IDENTITY_DENIED");
  }
  const std::filesystem::path real_root = lock_final.parent_path();
  if (real_root.empty() || real_root == lock_final) return fail("PRIVATE_STORAGE_PARENT_UNAVAILABLE");
  if (last_component(real_root.native()) != kStorageFolderName) {
    return fail("PRIVATE_STORAGE_NAMESPACE_DENIED");
  }

  auto real_root_pin = KAVRO_TRY(private_directory_pin(real_root));
  auto real_root_final = KAVRO_TRY(handle_final_path(real_root_pin.fd.get()));
  if (!same_path_components(real_root_final.native(), real_root.native())) {
    return fail("PRIVATE_STORAGE_REAL_DIRECTORY_CHANGED");
  }
  // Linux pins cannot stop a rename, so check identities instead: the resolved folder is the
  // folder that was named, and its entry writer.lock is the file that is locked.
  struct stat entry {};
  if (real_root_pin.device != root_pin.device || real_root_pin.inode != root_pin.inode ||
      ::fstatat(real_root_pin.fd.get(), kWriterLockName, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_object(entry, lock_info.st_dev, lock_info.st_ino)) {
    return fail("PRIVATE_STORAGE_REAL_DIRECTORY_CHANGED");
  }
  KAVRO_TRY(verify_handle_within_scope(lock.get(), real_root));

  return WriterLock{
      .root_pin = std::move(root_pin),
      .real_root_pin = std::move(real_root_pin),
      .writer_lock = std::move(lock),
      .root = real_root,
  };
}

}  // namespace kavro::private_storage
