#include "common/fd_io.hpp"
#include "common/unique_fd.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

using kavro::testing::TempDir;
using kavro::testing::write_file;

// The hint only sizes a first buffer: a file whose size changed since it was looked at still
// comes back whole, up to one byte past the limit, whether a short read at the hint ends the read
// or only an empty one does.
TEST(ReadCapped, ReadsToTheEndButStopsOneBytePastTheLimitWhateverTheSizeHint) {
  struct Case {
    std::size_t size;
    std::uint64_t limit;
    std::uint64_t hint;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0},                        // empty
      {256, 1'000, 256, 256},              // a small file at its size: one read
      {256, 1'000, 255, 256},              // grown by a byte since
      {10, 10, 10, 10},                    // exactly at the limit
      {11, 10, 11, 11},                    // one over: the caller sees it by the size
      {200'000, 300'000, 12, 200'000},     // grown far past the hint
      {200'000, 50'000, 200'000, 50'001},  // far over: stops one past
      {5'000, 300'000, 900'000, 5'000},    // shrunk since its size was looked at
      // Buffers of tens of megabytes, asked for large pages: the same bytes.
      {33'554'449, 40'000'000, 33'554'449, 33'554'449},  // sized at once
      {33'554'449, 40'000'000, 33'554'431, 33'554'449},  // grown past its first large buffer
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 26);
    write_file(dir.path() / "f", content);
    for (const ReadEnd end : {ReadEnd::at_empty_read, ReadEnd::at_known_size}) {
      UniqueFd fd(::open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd);
      const auto read = read_capped(fd.get(), c.limit, c.hint, end);
      ASSERT_TRUE(read) << c.size;
      EXPECT_TRUE(*read == std::string_view(content).substr(0, c.expected))
          << c.size << " limit " << c.limit << " hint " << c.hint << " end " << static_cast<int>(end);
    }
  }
}

TEST(ReadCapped, GivesNothingWhenTheDescriptorCannotBeRead) {
  TempDir dir;
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  EXPECT_FALSE(read_capped(folder.get(), 100));
}

}  // namespace
}  // namespace kavro::common
