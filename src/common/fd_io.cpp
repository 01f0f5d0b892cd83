#include "common/fd_io.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

namespace {

// Below this a buffer is left as it is (from this size on the allocator maps each buffer alone).
constexpr std::size_t kLargeBuffer = std::size_t{32} << 20;

// Asks for the pages of a large buffer about to be filled to come in large pages: a read of a
// store of hundreds of megabytes otherwise spends most of its time on the first touch of each
// 4 KiB page (1.5 s against 0.1 s for 240 MB on the development machine). Only a hint: the
// buffer's bytes and its use are the same either way.
void advise_large_pages(std::string& bytes) {
  if (bytes.size() < kLargeBuffer) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes.size()) & ~(page - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::optional<std::string> read_capped(int fd, std::uint64_t limit, std::uint64_t expected_size, ReadEnd end) {
  const std::uint64_t wanted = limit + 1;
  const auto resize = [](std::string& bytes, std::uint64_t size) {
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
    advise_large_pages(bytes);
  };
  std::string bytes;
  resize(bytes, std::min(std::max<std::uint64_t>(expected_size + 1, 4'096), wanted));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= wanted) break;
      resize(bytes, std::min<std::uint64_t>(bytes.size() * 2, wanted));
    }
    const std::size_t asked = bytes.size() - filled;
    const ssize_t got = read_some(fd, bytes.data() + filled, asked);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (end == ReadEnd::at_known_size && static_cast<std::size_t>(got) < asked && filled == expected_size) break;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace kavro::common
