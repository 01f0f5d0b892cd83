#pragma once
// The folders from an authorised root down to a file's folder, each held open: the root first,
// then every folder below it reached by name from the one held before it (openat, never
// following a link), each checked through its own descriptor to lie under the root and to be the
// object its name showed. Media work, PDF jobs and the output path gate pin their chains here;
// each passes the codes its callers know.
//
// Linux has no sharing mode that keeps a held folder from being renamed; what the descriptors
// give is that everything below the chain is reached relative to the held folders, so no link
// swapped in on the way can redirect it.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"

namespace kavro::private_storage {

// Whether two looks at a path (lstat, fstat) saw the same object: the check that nothing was
// swapped in between them.
inline bool same_object(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Open folders from an authorised root down to a file's folder, root first.
using PinnedFolders = std::vector<common::UniqueFd>;

// What a caller reports when one folder of its chain cannot be pinned.
struct FolderPinCodes {
  std::string_view link_denied;      // a link by its name, cannot be looked at, or another object once opened
  std::string_view pin_failed;       // it cannot be opened as a folder
  std::string_view metadata_failed;  // the opened folder cannot be looked at
  std::string_view not_permitted = {};  // its rights refuse this user (EACCES, EPERM); `pin_failed` when empty
};

// Opens `root` (canonical, as given) and then each of `names` below the folder held before it.
// A folder is refused by its codes, and by those of verify_handle_within_scope
// ("HANDLE_PATH_ERROR", "HANDLE_SCOPE_DENIED") when its descriptor lies outside `root`. On
// failure nothing stays open.
std::expected<PinnedFolders, std::string> pin_folder_chain(const std::filesystem::path& root,
                                                           std::span<const std::string_view> names,
                                                           const FolderPinCodes& codes);

// What a caller reports when a file's folder cannot be reached from its root.
struct ParentChainCodes {
  std::string_view parent_missing;  // the path has no parent ("/")
  std::string_view scope_denied;    // the parent is not `root` or below it, or climbs out of it by ".."
  FolderPinCodes folders;
};

// Pins the chain from `root` down to the parent of `file` (the root alone when `file` lies
// directly in it); the file itself is not looked at. The parent is compared with the root by
// components before anything is opened.
std::expected<PinnedFolders, std::string> pin_parent_chain(const std::filesystem::path& root,
                                                           const std::filesystem::path& file,
                                                           const ParentChainCodes& codes);

}  // namespace kavro::private_storage
