/*
 * Stores reports under a name built from the identity and the SHA-256 of the content, then reads
 * them back. Write and read both take identity and content, so a read can work out the file name
 * again and notice changed bytes. The fixture gives each test a fresh private folder, and the
 * tests put other files, links, locks or limits in the way to see which error comes back. A write
 * creates the reports folder when it is absent; a read does not.
 */
#include "managed_reports/managed_report.hpp"

#include "common/digest.hpp"
#include "managed_reports/report_name.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kavro::managed_reports {
namespace {

namespace fs = std::filesystem;
using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;

class ManagedReports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary path is resolved first, so a link higher up in it cannot affect the expected
    // paths or the link checks.
    private_ = fs::canonical(dir_.path()) / "private-r8";
    fs::create_directory(private_);
  }
  fs::path reports() const { return private_ / "reports"; }
  // Pass only an identity and content that report_file_name accepts, because its result is
  // dereferenced without a check.
  fs::path file_of(std::string_view identity, std::string_view content) const {
    return reports() / *report_file_name(identity, content);
  }
  // Counts folders and links as well as files, and throws if the reports folder does not exist.
  std::size_t report_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(reports()), {}));
  }
  // Fills the reports folder with `count` small files of `bytes` each (sparse, so big sizes
  // cost nothing).
  void fill(std::size_t count, off_t bytes = 1) {
    fs::create_directories(reports());
    for (std::size_t i = 0; i < count; ++i) {
      // Numbering restarts at 0 on each call, so a second fill in the same folder reuses the names
      // instead of adding files.
      const fs::path path = reports() / ("other-" + std::to_string(i));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // A failed assertion here leaves only this helper; the calling test carries on.
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, bytes), 0);
      ::close(fd);
    }
  }

  TempDir dir_;
  fs::path private_;
};

TEST_F(ManagedReports, WritesOnceAndReadsBackWithItsReceipt) {
  const std::string content = "# Hallazgos\n\nTodo en orden.\n";
  // A fixed mask keeps the permission checks independent of the caller's environment. Mask 022
  // would leave group and others with read access, so the 0700 and 0600 below must come from the
  // modes the code asks for.
  const mode_t old_mask = ::umask(022);
  auto receipt = managed_report_write(private_, "q3-sales_v1.0", content);
  ::umask(old_mask);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();

  const std::string sha = common::sha256_hex(content);
  const std::string name = "research-q3-sales_v1.0-" + sha + ".md";
  // The 28 bytes are 13 for the heading and blank line plus 15 for the body line. The title is
  // taken from the heading, and the keys appear in alphabetical order.
  EXPECT_EQ(report_receipt_to_json(*receipt).dump(),
            R"({"bytes":28,"kind":"markdown","name":")" + name + R"(","path":")" +
                (reports() / name).native() + R"(","sha256":")" + sha +
                R"(","status":"FILE_CREATED_AND_READBACK_VERIFIED",)"
                R"("storage_scope":"APP_MANAGED_OUTPUT_ONLY_NO_PROJECT_GRANT","title":"Hallazgos"})");
  EXPECT_EQ(read_file(reports() / name), content);
  EXPECT_EQ(permission_bits(reports()), 0700u);
  EXPECT_EQ(permission_bits(reports() / name), 0600u);

  // Again: the same receipt, still one file; the existing report is not counted again, even
  // with the folder full.
  fill(511);
  auto again = managed_report_write(private_, "q3-sales_v1.0", content);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *receipt);
  // The 511 fillers and the one report: the repeated write added nothing.
  EXPECT_EQ(report_count(), 512u);

  auto text = managed_report_read(private_, "q3-sales_v1.0", content);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, content);
}

TEST_F(ManagedReports, IdentityAndSizeBounds) {
  const std::string ok_content = "x";
  // Two of the bounds are easy to misread: three dots are an accepted identity while one or two
  // are not, and empty content is refused. For content, 262144 bytes pass and one more does not.
  const struct {
    std::string identity;
    std::string content;
    bool accepted;
  } cases[] = {
      {std::string(100, 'a'), ok_content, true},
      {std::string(101, 'a'), ok_content, false},
      {"", ok_content, false},
      {"with space", ok_content, false},
      {"a/b", ok_content, false},
      {"..", ok_content, false},
      {".", ok_content, false},
      {"...", ok_content, true},
      {"año", ok_content, false},
      {"big", std::string(262'144, 'b'), true},
      {"big", std::string(262'145, 'b'), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto receipt = managed_report_write(private_, c.identity, c.content);
    if (c.accepted) {
      EXPECT_TRUE(receipt.has_value()) << c.identity << ": " << receipt.error();
    } else {
      EXPECT_EQ(receipt.error(), "REPORT_IDENTITY_OR_SIZE_DENIED") << c.identity;
      // The read applies the same bounds and gives the same answer as the write.
      EXPECT_EQ(managed_report_read(private_, c.identity, c.content).error(),
                "REPORT_IDENTITY_OR_SIZE_DENIED");
    }
  }
  // One file for each accepted case: the 100-letter identity, the three dots and the largest
  // content.
  EXPECT_EQ(report_count(), 3u);
}

TEST_F(ManagedReports, QuotaCountsEntriesAndBytes) {
  // 510 files and one folder make 511 entries, so "last" becomes number 512 and the next write
  // would be number 513.
  fill(510);
  fs::create_directory(reports() / "a-folder");  // one entry of size 0
  auto fits = managed_report_write(private_, "last", "entry 512");
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(managed_report_write(private_, "one-more", "entry 513").error(),
            "REPORT_STORAGE_LIMIT_512_FILES_64MB");
  // The refused write must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(file_of("one-more", "entry 513")));

  fs::remove_all(reports());
  // The byte limit is decimal and inclusive: 63,999,000 + 1,000 is exactly 64,000,000 and fits,
  // while 1,001 more bytes do not.
  fill(1, 63'999'000);
  EXPECT_TRUE(managed_report_write(private_, "exact", std::string(1'000, 'a')).has_value());
  // Removing the accepted report brings the total back to 63,999,000, so the next write is judged
  // on its own size.
  fs::remove(file_of("exact", std::string(1'000, 'a')));
  EXPECT_EQ(managed_report_write(private_, "over", std::string(1'001, 'a')).error(),
            "REPORT_STORAGE_LIMIT_512_FILES_64MB");
}

TEST_F(ManagedReports, Titles) {
  // The first line starting with # gives the title, without the marks and surrounding blanks. An
  // indented heading is passed over, a heading with no text gives an empty title instead of moving
  // on to the next, and no heading at all gives the default. In the last case ñ replaces two
  // bytes, leaving 169 characters to be cut to 160.
  const struct {
    std::string content;
    std::string title;
  } cases[] = {
      {"## Results\r\nbody", "Results"},
      {"no heading here\nnor here", "Informe de investigación"},
      {"   # indented\n# Real", "Real"},
      {"intro\n\n####\n# later", ""},
      {"#\t Título con acentos \u3000\n", "Título con acentos"},
      {"# " + std::string(200, 'h'), std::string(160, 'h')},
      {"# " + std::string(170, 'x').replace(0, 2, "ñ"), "ñ" + std::string(159, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(report_title(c.content), c.title) << c.content;
  // 160 characters, not bytes.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  // 160 characters of two bytes each make 320. The heading has no space after the # and still
  // counts.
  EXPECT_EQ(report_title("#" + accents).size(), 320u);
}

TEST_F(ManagedReports, ChangedOrForeignFilesAreRefusedOnRead) {
  const std::string content = "contenido original";
  ASSERT_TRUE(managed_report_write(private_, "r", content).has_value());
  // The name depends on the original content, so it keeps pointing at this file after the bytes
  // are changed.
  const fs::path file = file_of("r", content);

  write_file(file, "contenido cambiado!");
  EXPECT_EQ(managed_report_read(private_, "r", content).error(), "REPORT_CONTENT_CHANGED_OR_LIMIT");
  // The file still begins with the right content; one extra byte is enough to refuse it.
  write_file(file, content + "+");
  EXPECT_EQ(managed_report_read(private_, "r", content).error(), "REPORT_CONTENT_CHANGED_OR_LIMIT");
  // A write of the same report finds the changed file and refuses it rather than deliver it.
  EXPECT_EQ(managed_report_write(private_, "r", content).error(), "REPORT_CONTENT_CHANGED_OR_LIMIT");

  // Bytes that are not UTF-8: a write refuses them before touching the disk; a read of a file
  // holding exactly them refuses them too.
  const std::string latin1 = "caf\xE9";
  EXPECT_EQ(managed_report_write(private_, "l", latin1).error(), "REPORT_UTF8_REQUIRED");
  EXPECT_FALSE(fs::exists(file_of("l", latin1)));
  // The file is planted directly, since the writer will not produce it.
  write_file(file_of("l", latin1), latin1);
  EXPECT_EQ(managed_report_read(private_, "l", latin1).error(), "REPORT_UTF8_REQUIRED");

  // The reports folder exists by now, so the error is about the file. Without the folder, a read
  // reports a directory error instead.
  EXPECT_EQ(managed_report_read(private_, "missing", "x").error(), "REPORT_FILE_UNAVAILABLE");
}

TEST_F(ManagedReports, LinksFoldersAndSecondLinksAreRefused) {
  const std::string content = "texto";
  const fs::path outside = dir_.path() / "outside";
  fs::create_directory(outside);
  // The outside file holds exactly the expected content, so the refusals below come from the kind
  // of file and not from its bytes.
  write_file(outside / "victim.md", content);

  // A link, a folder or a second hard link at the report's name.
  fs::create_directories(reports());
  fs::create_symlink(outside / "victim.md", file_of("link", content));
  EXPECT_EQ(managed_report_read(private_, "link", content).error(), "REPORT_REGULAR_FILE_REQUIRED");
  EXPECT_EQ(managed_report_write(private_, "link", content).error(), "REPORT_REGULAR_FILE_REQUIRED");
  fs::create_directory(file_of("dir", content));
  EXPECT_EQ(managed_report_read(private_, "dir", content).error(), "REPORT_REGULAR_FILE_REQUIRED");
  EXPECT_EQ(managed_report_write(private_, "dir", content).error(), "REPORT_REGULAR_FILE_REQUIRED");
  // A hard link is a regular file like any other; only its link count gives it away.
  fs::create_hard_link(outside / "victim.md", file_of("hard", content));
  EXPECT_EQ(managed_report_read(private_, "hard", content).error(),
            "Archivo con enlaces múltiples bloqueado");
  // Opening a FIFO for reading normally waits for a writer. None exists here, so the read has to
  // return without waiting or the test would hang.
  ASSERT_EQ(::mkfifo(file_of("fifo", content).c_str(), 0600), 0);
  EXPECT_EQ(managed_report_read(private_, "fifo", content).error(), "REPORT_REGULAR_FILE_REQUIRED");
  // The refused writes did not reach through the link to the target.
  EXPECT_EQ(read_file(outside / "victim.md"), content);

  // The reports folder replaced by a link, and a private folder that is one.
  fs::remove_all(reports());
  // remove_all took away the links themselves and not what they point to, so the outside file is
  // still there for the final checks.
  fs::create_directory_symlink(outside, reports());
  EXPECT_EQ(managed_report_write(private_, "r", content).error(), "REPORT_DIRECTORY_LINK_DENIED");
  EXPECT_EQ(managed_report_read(private_, "r", content).error(), "REPORT_DIRECTORY_LINK_DENIED");
  // The link carries the required folder name, so the refusal is for being a link and not for the
  // name.
  const fs::path linked = dir_.path() / "elsewhere" / "private-r8";
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(private_, linked);
  EXPECT_EQ(managed_report_write(linked, "r", content).error(), "REPORT_DIRECTORY_LINK_DENIED");
  // The outside folder still holds its one original file: nothing was written through the replaced
  // reports folder.
  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "victim.md");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
}

TEST_F(ManagedReports, FolderChecks) {
  // The private folder must carry its name; a read never creates the reports folder.
  const fs::path other = dir_.path() / "private-r9";
  fs::create_directory(other);
  EXPECT_EQ(managed_report_write(other, "r", "x").error(), "REPORT_STORAGE_NAMESPACE_DENIED");
  // An absent reports folder gives the same code as a linked one. The same goes for an absent
  // private folder below.
  EXPECT_EQ(managed_report_read(private_, "r", "x").error(), "REPORT_DIRECTORY_LINK_DENIED");
  EXPECT_FALSE(fs::exists(reports()));
  EXPECT_EQ(managed_report_write(dir_.path() / "gone" / "private-r8", "r", "x").error(),
            "REPORT_DIRECTORY_LINK_DENIED");
  // A file where the reports folder should be.
  write_file(reports(), "not a folder");
  // A plain file in the way has its own code, different from the one for a link.
  EXPECT_EQ(managed_report_write(private_, "r", "x").error(), "PRIVATE_STORAGE_DIRECTORY_LINK_DENIED");
  // Trailing separators do not matter.
  fs::remove(reports());
  EXPECT_TRUE(managed_report_write(private_.native() + "/", "r", "x").has_value());
}

TEST_F(ManagedReports, AReportHeldByAnotherOpenerIsUnavailable) {
  ASSERT_TRUE(managed_report_write(private_, "r", "x").has_value());
  const int fd = ::open(file_of("r", "x").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock ties the lock to this one opening of the file, so the read's own opening conflicts with
  // it even within the same process. The read must give up at once, because the lock is released
  // only after it returns.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(managed_report_read(private_, "r", "x").error(), "REPORT_FILE_UNAVAILABLE");
  ::close(fd);
  // Closing the descriptor dropped the lock, and the same read works again.
  EXPECT_TRUE(managed_report_read(private_, "r", "x").has_value());
}

// A write that fails half-way (here the file size limit of the process) leaves no partial
// report behind, so the next write of the same report starts afresh instead of finding a
// damaged file forever.
TEST_F(ManagedReports, AFailedWriteLeavesNoPartialFile) {
  const std::string content(100'000, 'z');
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write call fails with an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. At 4096 bytes, a
  // write of 100,000 can get started before it fails.
  small.rlim_cur = 4'096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit covers the whole process, so it is put back before the results are checked.
  auto failed = managed_report_write(private_, "big", content);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(failed.error(), "REPORT_WRITE_FAILED");
  EXPECT_TRUE(fs::exists(reports()));  // the folder the write created stays
  // Counting every entry also rules out a leftover under some other name.
  EXPECT_EQ(report_count(), 0u);
  auto retried = managed_report_write(private_, "big", content);
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ(read_file(file_of("big", content)), content);
}

}  // namespace
}  // namespace kavro::managed_reports
