// Opening PDF sources and their folders without following links, inside their authorised folder,
// and hashing them under a time limit and a cancel flag; on real files, links and hard links.
#include "pdf_processing/pinned_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "pdf_test_support.hpp"
#include "support/fake_wait_clock.hpp"
#include "support/temp_dir.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Checks the functions that open a PDF source, pin the folders above it and hash it, each against
// real entries in a temporary folder. The fixture gives every test a root with a document two
// folders down, and a second PDF beside the root that a correct path check must refuse. The tests
// add links, pipes and large files of their own, then compare the exact error code or the
// descriptor they get back. Hashing works on a descriptor opened earlier and starts at its current
// position, so the order of reads and seeks matters in that test.
class PinnedAccessTest : public ::testing::Test {
 protected:
  PinnedAccessTest() : root_(fs::canonical(folder_.path()) / "root") {
    fs::create_directories(root_ / "a" / "b");
    write_file(root_ / "a" / "b" / "doc.pdf", "%PDF-1.4 content");
    write_file(folder_.path() / "outside.pdf", "%PDF-1.4 outside");
  }
  // Must be declared before root_, because members are initialised in this order and root_ is
  // computed from the folder's path.
  TempDir folder_;
  fs::path root_;
};

TEST_F(PinnedAccessTest, OpensOnlyARegularFileWithOneLinkThatLiesUnderTheRoot) {
  fs::create_symlink(root_ / "a" / "b" / "doc.pdf", root_ / "link.pdf");
  fs::create_symlink(folder_.path() / "outside.pdf", root_ / "outside-link.pdf");
  write_file(root_ / "twice.pdf", "%PDF-");
  // The second name lies outside the root, yet the file under the root is refused as well, since
  // its link count is now two.
  fs::create_hard_link(root_ / "twice.pdf", folder_.path() / "elsewhere.pdf");
  // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((root_ / "pipe.pdf").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string error;
  };
  // A missing file gives the same code as a link, so the code alone does not tell them apart. The
  // file outside the root is a regular file with one link, which leaves its location as the only
  // reason to refuse it.
  const Case cases[] = {
      {root_ / "link.pdf", "PDF_LINK_DENIED"},
      {root_ / "outside-link.pdf", "PDF_LINK_DENIED"},
      {root_ / "missing.pdf", "PDF_LINK_DENIED"},
      {root_ / "a", "PDF_FILE_UNAVAILABLE"},
      {root_ / "pipe.pdf", "PDF_FILE_UNAVAILABLE"},  // refused at once, never waited on
      {root_ / "twice.pdf", "Archivo con enlaces múltiples bloqueado"},
      {folder_.path() / "outside.pdf", "HANDLE_SCOPE_DENIED"},
  };
  for (const Case& c : cases) {
    auto opened = pdf_open_source_file(c.path, root_);
    ASSERT_FALSE(opened.has_value()) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
  }

  auto opened = pdf_open_source_file(root_ / "a" / "b" / "doc.pdf", root_);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Nine zeroed bytes with eight read leave a terminator for the text comparison. Getting the
  // header also shows that the descriptor is handed over at the start of the file.
  char bytes[9] = {};
  EXPECT_EQ(::read(opened->get(), bytes, 8), 8);
  EXPECT_STREQ(bytes, "%PDF-1.4");
  // Other readers may still read it while it is held.
  EXPECT_EQ(testing::read_file(root_ / "a" / "b" / "doc.pdf"), "%PDF-1.4 content");
}

TEST_F(PinnedAccessTest, PinsEveryFolderFromTheRootDownToTheFilesFolder) {
  auto chain = pdf_pin_parent_chain(root_, root_ / "a" / "b" / "doc.pdf");
  ASSERT_TRUE(chain.has_value()) << chain.error();
  // Three descriptors for root, a and b, in that order; the document itself is not pinned.
  ASSERT_EQ(chain->size(), 3u);
  struct stat pinned {};
  struct stat named {};
  ASSERT_EQ(::fstat(chain->back().get(), &pinned), 0);
  ASSERT_EQ(::stat((root_ / "a" / "b").c_str(), &named), 0);
  // Equal inode numbers show that the last descriptor is the file's own folder.
  EXPECT_EQ(pinned.st_ino, named.st_ino);
  // A file directly in the root pins the root alone; the file need not exist.
  auto alone = pdf_pin_parent_chain(root_, root_ / "pin-only");
  ASSERT_TRUE(alone.has_value()) << alone.error();
  EXPECT_EQ(alone->size(), 1u);
}

TEST_F(PinnedAccessTest, RefusesChainsThatLeaveTheRootOrPassThroughALink) {
  // This link stays inside the root and the next one leads out of it; both are refused, so where a
  // link leads makes no difference.
  fs::create_directory_symlink(root_ / "a", root_ / "shortcut");
  fs::create_directory_symlink(folder_.path(), root_ / "a" / "up");
  struct Case {
    fs::path path;
    std::string error;
  };
  // The name "rootless" begins with the root's own name, so a comparison of plain text prefixes
  // would let it in. A missing folder gets the code of a link, while a regular file in a folder's
  // place gets the pin failure. The path "/" has no parent to pin.
  const Case cases[] = {
      {folder_.path() / "outside.pdf", "PDF_SCOPE_DENIED"},
      {root_.parent_path() / "rootless" / "x.pdf", "PDF_SCOPE_DENIED"},
      {root_ / ".." / "outside.pdf", "PDF_SCOPE_DENIED"},
      {root_ / "shortcut" / "b" / "doc.pdf", "PDF_PARENT_LINK_DENIED"},
      {root_ / "a" / "up" / "outside.pdf", "PDF_PARENT_LINK_DENIED"},
      {root_ / "missing" / "x.pdf", "PDF_PARENT_LINK_DENIED"},
      {root_ / "a" / "b" / "doc.pdf" / "x.pdf", "PDF_PARENT_PIN_FAILED"},
      {"/", "PDF_PARENT_REQUIRED"},
  };
  for (const Case& c : cases) {
    auto chain = pdf_pin_parent_chain(root_, c.path);
    ASSERT_FALSE(chain.has_value()) << c.path;
    EXPECT_EQ(chain.error(), c.error) << c.path;
  }
}

TEST_F(PinnedAccessTest, HashesFromTheCurrentPositionInChunksUnderTheCancelFlagAndTheTimeLimit) {
  // Three full chunks and a rest of 17 bytes make the loop handle a short last read too.
  std::string big(3 * kHashChunkBytes + 17, '\0');
  // As 31 is odd, the bytes run through all 256 values before they repeat, so a lost or doubled
  // byte changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  write_file(root_ / "big.pdf", big);
  write_file(root_ / "empty.pdf", "");
  std::atomic<bool> clear{false};
  std::atomic<bool> set{true};
  testing::FakeWaitClock clock;

  auto file = pdf_open_source_file(root_ / "big.pdf", root_);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(pdf_hash_source(file->get(), clear, clock), common::sha256_hex(big));
  // The hash above left the position at the end of the file. From offset 10 the digest covers only
  // the remaining bytes, so a caller who wants the whole file must seek to its start first.
  ASSERT_EQ(::lseek(file->get(), 10, SEEK_SET), 10);
  EXPECT_EQ(pdf_hash_source(file->get(), clear, clock), common::sha256_hex(std::string_view(big).substr(10)));

  auto empty = pdf_open_source_file(root_ / "empty.pdf", root_);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(pdf_hash_source(empty->get(), clear, clock), common::sha256_hex(""));
  // The cancel flag is looked at even when there is nothing left to read.
  EXPECT_EQ(pdf_hash_source(empty->get(), set, clock).error(), "PDF_CANCELLED_BEFORE_DISPATCH");

  // Thirty-one seconds pass at every look at the clock: the second chunk is never read.
  testing::TickingClock slow(std::chrono::seconds(31));
  // Back to the start, so that there are chunks left to read when the time runs out.
  ASSERT_EQ(::lseek(file->get(), 0, SEEK_SET), 0);
  EXPECT_EQ(pdf_hash_source(file->get(), clear, slow).error(), "PDF_SOURCE_HASH_TIMEOUT");

  // Linux opens a folder read-only but refuses to read bytes from it, which gives a real read
  // error without a fake.
  common::UniqueFd folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(pdf_hash_source(folder.get(), clear, clock).error(), "PDF_READ_FAILED");
}

}  // namespace
}  // namespace kavro::pdf_processing
