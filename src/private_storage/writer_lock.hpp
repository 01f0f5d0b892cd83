#pragma once
// The single-writer lock of a storage folder: the empty file `writer.lock`, held open with an
// exclusive flock for as long as the process owns the folder.
#include <expected>
#include <filesystem>
#include <string>

#include "common/unique_fd.hpp"
#include "private_storage/directory_pin.hpp"

namespace kavro::private_storage {

inline constexpr const char* kStorageFolderName = "private-r8";
inline constexpr const char* kWriterLockName = "writer.lock";

struct WriterLock {
  DirectoryPin root_pin;       // the storage folder as named
  DirectoryPin real_root_pin;  // the folder that really holds the locked file
  // The open lock file: O_RDWR | O_NOFOLLOW | O_CLOEXEC, flock(LOCK_EX). Close-on-exec, so no
  // child process keeps the lock after this process ends.
  common::UniqueFd writer_lock;
  // The resolved storage folder: absolute, links resolved, ending in "private-r8"; the parent
  // of the locked file's final path.
  std::filesystem::path root;
};

// Takes the writer lock of `folder`, whose last component must be "private-r8". The lock file
// is created empty (mode 0600) when missing and never truncated, read or written. Errors, in
// the order they are checked:
//   "PRIVATE_STORAGE_NAMESPACE_DENIED"    the folder is not named "private-r8", is a symbolic
//                                         link or cannot be inspected
//   "PRIVATE_STORAGE_LOCK_LINK_DENIED"    writer.lock is a symbolic link to an existing file
//   the errors of private_directory_pin   pinning the folder
//   "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE"
//                                         another process holds the lock, or the file cannot
//                                         be created or opened
//   "PRIVATE_STORAGE_LOCK_NOT_REGULAR"    writer.lock is a dangling symbolic link, a folder or
//                                         another non-regular file
//   "PRIVATE_STORAGE_METADATA_FAILED"     the open lock cannot be inspected
//   "Archivo con enlaces múltiples bloqueado"  writer.lock has a second hard link
//   "HANDLE_PATH_ERROR"                   a final path cannot be read
//   "PRIVATE_STORAGE_LOCK_IDENTITY_DENIED" the lock's final path does not end in writer.lock
//   "PRIVATE_STORAGE_PARENT_UNAVAILABLE"  that final path has no parent
//   "PRIVATE_STORAGE_NAMESPACE_DENIED"    that parent is not named "private-r8"
//   "PRIVATE_STORAGE_REAL_DIRECTORY_CHANGED" the pinned resolved folder reports another path,
//                                         is not the folder that was named, or does not hold
//                                         the locked file
//   "HANDLE_SCOPE_DENIED"                 the lock lies outside the resolved folder
// Everything opened by a failed call is closed again.
std::expected<WriterLock, std::string> acquire_writer_lock(const std::filesystem::path& folder);

}  // namespace kavro::private_storage
