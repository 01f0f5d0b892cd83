#include "common/fd_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavro::common {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::optional<std::string> read_capped(int fd, std::uint64_t limit, std::uint64_t expected_size) {
  const std::uint64_t wanted = limit + 1;
  const auto resize = [](std::string& bytes, std::uint64_t size) {
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
  };
  std::string bytes;
  resize(bytes, std::min(std::max<std::uint64_t>(expected_size + 1, 4'096), wanted));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= wanted) break;
      resize(bytes, std::min<std::uint64_t>(bytes.size() * 2, wanted));
    }
    const ssize_t got = read_some(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace kavro::common
