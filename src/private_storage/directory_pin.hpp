#pragma once
// A folder held open for the whole time the code below it works in it.
//
// Everything below a pinned folder is reached relative to its descriptor (openat with
// O_NOFOLLOW), so a link or a folder swapped in at the folder's name later does not redirect
// that work. Unlike a Windows handle without delete sharing, a pin on Linux cannot stop
// another process of the same user from renaming or deleting the folder; callers compare
// identities (device and inode) where it matters.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "common/unique_fd.hpp"

namespace kavro::private_storage {

struct DirectoryPin {
  common::UniqueFd fd;  // O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
  dev_t device = 0;
  ino_t inode = 0;
};

// Pins `folder`. Errors:
//   "PRIVATE_STORAGE_DIRECTORY_LINK_DENIED"  the folder is missing, unreadable, a symbolic
//                                            link, or not a directory once opened
//   "PRIVATE_STORAGE_DIRECTORY_PIN_FAILED"   the folder cannot be opened
//   "PRIVATE_STORAGE_METADATA_FAILED"        the opened folder cannot be inspected
std::expected<DirectoryPin, std::string> private_directory_pin(const std::filesystem::path& folder);

}  // namespace kavro::private_storage
