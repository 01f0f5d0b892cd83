/*
 * Opens a stored file in two steps: a look at the name tells absent from unacceptable, then the
 * open descriptor itself is checked for its type, so a name replaced in between cannot bring in
 * another kind of file.
 */
#include "common/stored_state_file.hpp"

#include "common/missing_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kavro::common {

bool stored_state_file_present(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || !names_nothing(errno);
}

std::expected<UniqueFd, StoredStateFile> open_stored_state_file(const std::filesystem::path& path) {
  return open_stored_state_file(AT_FDCWD, path.native());
}

std::expected<UniqueFd, StoredStateFile> open_stored_state_file(int dir_fd, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(names_nothing(errno) ? StoredStateFile::absent : StoredStateFile::unacceptable);
  }
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // A file that vanishes after the first look is reported as unacceptable, not absent.
  if (!fd) return std::unexpected(StoredStateFile::unacceptable);
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(StoredStateFile::unacceptable);
  return fd;
}

}  // namespace kavro::common
