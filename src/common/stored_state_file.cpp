#include "common/stored_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kavro::common {

bool stored_state_file_present(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::expected<UniqueFd, StoredStateFile> open_stored_state_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return std::unexpected(errno == ENOENT ? StoredStateFile::absent : StoredStateFile::unacceptable);
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(StoredStateFile::unacceptable);
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(StoredStateFile::unacceptable);
  return fd;
}

}  // namespace kavro::common
