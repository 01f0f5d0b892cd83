/*
 * Reads a descriptor into a string under a byte limit, and reaches a nested folder by opening one
 * name at a time. Both functions hand back errno as the error value.
 */
#include "local/file_handle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavro::local {

std::expected<std::string, int> read_up_to(int fd, std::size_t limit) {
  // The buffer grows with what arrives, so a small file never costs the whole limit in memory.
  constexpr std::size_t kFirstBlock = 65536;
  std::string bytes;
  std::size_t got = 0;
  while (got < limit) {
    // Blocks double but stop at the limit: with a limit of 200000 the buffer is 65536, then
    // 131072, then 200000 bytes.
    if (got == bytes.size()) bytes.resize(std::min(limit, std::max(kFirstBlock, bytes.size() * 2)));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before data arrived, so it is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::expected<FileHandle, int> open_folder_beneath(const std::string& root,
                                                   const std::vector<std::string_view>& names) {
  FileHandle current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!current.valid()) return std::unexpected(errno);
  for (std::string_view name : names) {
    const std::string text(name);
    // O_NOFOLLOW guards only the last component of a path, so each name is opened alone, relative
    // to the folder already held.
    FileHandle next(::openat(current.get(), text.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return std::unexpected(errno);
    current = std::move(next);
  }
  return current;
}

}  // namespace kavro::local
