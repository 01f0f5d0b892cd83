#pragma once
// Reading a folder's entries in the order the file system gives them, without following links.
#include "local/file_handle.hpp"

#include <dirent.h>

#include <expected>
#include <optional>
#include <string>

namespace kavro::local {

class FolderListing {
 public:
  // Opens `folder` (an absolute path whose last name must not be a link) for listing.
  static std::expected<FolderListing, int> open(const std::string& folder);
  FolderListing(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  FolderListing& operator=(FolderListing&&) = delete;
  ~FolderListing();

  // The next entry's name ("." and ".." are left out), nothing at the end, or errno.
  std::expected<std::optional<std::string>, int> next();
  // The descriptor of the folder, for fstatat on its entries.
  int fd() const;

 private:
  explicit FolderListing(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
};

}  // namespace kavro::local
