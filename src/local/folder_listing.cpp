/*
 * Wraps a directory stream owned by one FolderListing: open creates it, next steps through it and
 * the destructor closes it.
 */
#include "local/folder_listing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kavro::local {

std::expected<FolderListing, int> FolderListing::open(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // close may overwrite errno, so the fdopendir failure is saved first.
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return FolderListing(dir);
}

// The source is left with a null stream, so the two destructors do not close it twice.
FolderListing::FolderListing(FolderListing&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(dir_);
}

std::expected<std::optional<std::string>, int> FolderListing::next() {
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return std::optional<std::string>();
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return std::optional<std::string>(entry->d_name);
  }
}

// The descriptor belongs to the stream: callers must not close it or use it after the listing is
// gone.
int FolderListing::fd() const { return ::dirfd(dir_); }

}  // namespace kavro::local
