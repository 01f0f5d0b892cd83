// libzip is mapped into the process by the first archive written or read, never by the start of a
// program that links the archive readers and writers.
#include "common/zip_loader/zip_loader.hpp"
#include "artifacts/zip_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kavro::common::zip_loader {
namespace {

bool libzip_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libzip.so") != std::string::npos;
}

TEST(ZipLoader, TheFirstArchiveOpensLibzipAndReadsBackWhatWasWritten) {
  ASSERT_FALSE(zip_loaded());
  ASSERT_FALSE(libzip_mapped());

  const std::string long_text(100000, 'x');
  const auto bytes = artifacts::zip_write_entries({{"a.txt", "first"}, {"dir/b.xml", long_text}});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(zip_loaded());
  EXPECT_TRUE(libzip_mapped());

  auto reader = artifacts::ZipMemoryReader::open(*bytes);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->entry_count(), 2u);
  const auto second = reader->find("dir/b.xml");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(reader->recorded_size(*second), long_text.size());
  EXPECT_EQ(reader->read(*second, long_text.size()), long_text);
  EXPECT_EQ(reader->read(*second, 10), std::unexpected(artifacts::ZipMemoryReader::ReadError::TooLarge));
  EXPECT_FALSE(reader->find("missing").has_value());
  EXPECT_FALSE(artifacts::ZipMemoryReader::open("not an archive").has_value());
}

}  // namespace
}  // namespace kavro::common::zip_loader
