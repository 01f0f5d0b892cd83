/*
 * Checks how an open descriptor is read into a SHA-256 and the bytes kept from it, by the plain
 * read and by two variants that also publish progress. The file cases pass the size recorded for a
 * temporary file and compare the result or the Spanish error text. The progress cases share an
 * IntakeState with the reader and look the report up by the chat it was published under.
 */
#include "intake/attachment_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "common/digest.hpp"
#include "common/fd_io.hpp"
#include "common/unique_fd.hpp"
#include "intake/published_progress.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

// Gives bytes that depend on their offset, so swapping neighbouring blocks changes the hash. The
// shifted term breaks the 256-byte cycle of the product: byte 0 is 0, byte 512 is 0 ^ 1 = 1.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

common::UniqueFd open_read(const std::filesystem::path& path) {
  return common::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(ReadAttachment, KeepsSmallFilesWholeAndOnlyTheHeadOfLargerOnes) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{1}, std::size_t{65'536}, std::size_t{8'000'000}, std::size_t{8'000'001}}) {
    const std::string bytes = pattern(size);
    write_file(dir / "file", bytes);
    auto fd = open_read(dir / "file");
    auto read = read_attachment(fd.get(), size, common::make_cancel_flag());
    ASSERT_TRUE(read.has_value()) << size << ": " << read.error();
    EXPECT_EQ(read->sha256, common::sha256_hex(bytes)) << size;
    // The hash covers the whole file in either case. At 8,000,000 bytes the content is kept whole;
    // one byte more leaves the first 64.
    EXPECT_EQ(read->kept, size <= 8'000'000 ? bytes : bytes.substr(0, 64)) << size;
  }
}

TEST(ReadAttachment, RefusesSizesOutsideTheLimitsWithoutReading) {
  TempDir dir;
  write_file(dir / "file", "abc");
  auto fd = open_read(dir / "file");
  // Both values lie one step outside the accepted range of 1 to 500,000,000.
  for (const std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{500'000'001}}) {
    EXPECT_EQ(read_attachment(fd.get(), expected, nullptr).error(),
              "Adjunto vacío o superior a 500 MB (500.000.000 bytes)");
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << expected;  // nothing was read
  }
  // The largest size passes the check and reads on: here the file is shorter than recorded.
  EXPECT_EQ(read_attachment(fd.get(), 500'000'000, nullptr).error(), "El archivo cambió durante la ingesta");
}

TEST(ReadAttachment, AFileOfAnotherSizeThanRecordedHasChanged) {
  TempDir dir;
  write_file(dir / "grown", pattern(200'000));
  write_file(dir / "shrunk", pattern(1'000));
  auto grown = open_read(dir / "grown");
  auto shrunk = open_read(dir / "shrunk");
  // One byte is enough in either direction: 200,000 bytes against 199,999 recorded, then 1,000
  // against 1,001.
  EXPECT_EQ(read_attachment(grown.get(), 199'999, nullptr).error(), "El archivo cambió durante la ingesta");
  EXPECT_EQ(read_attachment(shrunk.get(), 1'001, nullptr).error(), "El archivo cambió durante la ingesta");
}

TEST(ReadAttachment, ReadFailuresAndCancellation) {
  TempDir dir;
  write_file(dir / "file", pattern(100'000));
  // The size matches, but reading from a descriptor opened for writing fails, so this reaches the
  // read error and not the changed-file one.
  common::UniqueFd write_only(::open((dir / "file").c_str(), O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(read_attachment(write_only.get(), 100'000, nullptr).error(), "No se pudo leer adjunto");

  auto fd = open_read(dir / "file");
  const auto cancel = common::make_cancel_flag();
  cancel->store(true);
  EXPECT_EQ(read_attachment(fd.get(), 100'000, cancel).error(), "Ingesta cancelada; no se adjuntó el archivo");
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

// The file reaches the read through a pipe, so the test decides how far the read can go: the
// first report must come once four million bytes are read, before any byte beyond them exists.
TEST(ReadAttachmentVerifying, PublishesProgressEveryFourMillionBytesAndAtTheEnd) {
  const std::string bytes = pattern(10'000'000);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  common::UniqueFd reading(ends[0]);
  common::UniqueFd writing(ends[1]);
  IntakeState state;
  std::expected<AttachmentRead, std::string> read;
  // The reader needs its own thread: a pipe normally holds far less than four million bytes, so
  // the writes below block until it drains them. The result may be touched after join().
  std::thread reader([&] {
    read = read_attachment_verifying(reading.get(), bytes.size(), common::make_cancel_flag(),
                                     ReadProgress{state, "chat-1", "big.bin", 10'000'000});
  });
  // 61 chunks make 3,997,696 bytes, just short of four million; 62 is the first whole number of
  // chunks to pass it.
  constexpr std::size_t kFirstPart = 4'063'232;  // 62 chunks of 65,536 bytes
  ASSERT_TRUE(common::write_all(writing.get(), std::string_view(bytes).substr(0, kFirstPart)));
  json first;
  while ((first = published_progress(state, "chat-1")).is_null()) std::this_thread::yield();
  EXPECT_GE(first["bytes_read"].get<std::uint64_t>(), 4'000'000u);
  EXPECT_LE(first["bytes_read"].get<std::uint64_t>(), kFirstPart);
  EXPECT_EQ(first["status"], "VERIFYING_REFERENCE");
  EXPECT_EQ(first["total_bytes"], 10'000'000);
  ASSERT_TRUE(common::write_all(writing.get(), std::string_view(bytes).substr(kFirstPart)));
  // Closing the write end gives the reader an end of file; while it stays open, a read past the
  // last byte would wait.
  writing.reset();
  reader.join();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->sha256, common::sha256_hex(bytes));
  EXPECT_EQ(read->kept, bytes.substr(0, 64));
  // Ten million is no multiple of four million, so this last count comes from the report at the
  // end.
  EXPECT_EQ(published_progress(state, "chat-1"), (json{{"bytes_read", 10'000'000},
                                                {"name", "big.bin"},
                                                {"status", "VERIFYING_REFERENCE"},
                                                {"total_bytes", 10'000'000}}));
}

TEST(ReadAttachmentHashing, ASmallFileReportsOnceWhenReadAndAPoisonedLockDropsTheReport) {
  TempDir dir;
  write_file(dir / "nota.txt", "hola");
  IntakeState state;
  auto fd = open_read(dir / "nota.txt");
  ASSERT_TRUE(read_attachment_hashing(fd.get(), 4, nullptr, ReadProgress{state, "c", "nota.txt", 4}));
  EXPECT_EQ(published_progress(state, "c"),
            (json{{"bytes_read", 4}, {"name", "nota.txt"}, {"status", "HASHING"}, {"total_bytes", 4}}));

  kavro::testing::poison(state.progress);
  auto again = open_read(dir / "nota.txt");
  auto read = read_attachment_hashing(again.get(), 4, nullptr, ReadProgress{state, "d", "nota.txt", 4});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kept, "hola");
}

}  // namespace
}  // namespace kavro::intake
