// The migration's bounded read: a legacy file over the limit is refused by its size before any
// of it is read.
#include "private_storage/migration_files.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <fstream>
#include <string>

namespace kavro::private_storage {
namespace {

// The address space this process maps now, from /proc/self/status, in bytes.
std::uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Reads with the address space allowed to grow by far less than the file's size, so that reading
// the file whole cannot even start, and exits 0 only on the refusal by size.
[[noreturn]] void read_with_little_memory(const std::function<std::expected<std::string, std::string>()>& read) {
  const rlim_t cap = mapped_bytes() + (64u << 20);
  const rlimit limit{cap, cap};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const auto bytes = read();
  std::_Exit(!bytes && bytes.error() == "KAVRO_MIGRATION_LIMIT" ? 0 : 1);
}

void expect_refused_by_size(const std::function<std::expected<std::string, std::string>()>& read) {
  EXPECT_EXIT(read_with_little_memory(read), ::testing::ExitedWithCode(0), "");
}

TEST(MigrationFiles, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  testing::TempDir folder;
  const auto path = folder.path() / "gateway-r7.json";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMigrationFileLimit + 1)), 0);  // sparse: no blocks
    ::close(fd);
  }
  expect_refused_by_size([&] { return migration_read_file(path, kMigrationFileLimit); });
  expect_refused_by_size([&] {
    const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return migration_read_file_at(dir, "gateway-r7.json", kMigrationFileLimit);
  });
}

}  // namespace
}  // namespace kavro::private_storage
