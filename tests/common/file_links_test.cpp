/*
 * Checks two guards on real files in a temporary folder. `ensure_single_link_file` judges an open
 * descriptor by its number of hard links, and `path_is_reparse_point` tells whether a path is a
 * symbolic link. Both give the refusing answer when the file cannot be examined.
 */
#include "common/file_links.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

using kavro::testing::TempDir;
using kavro::testing::write_file;

TEST(EnsureSingleLinkFile, RefusesASecondHardLinkAndABadDescriptor) {
  TempDir dir;
  write_file(dir / "lock", "");
  const int fd = ::open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ensure_single_link_file(fd).has_value());

  // The second name raises the link count of the same file, so the descriptor opened earlier sees
  // the change.
  ASSERT_EQ(::link((dir / "lock").c_str(), (dir / "second").c_str()), 0);
  EXPECT_EQ(ensure_single_link_file(fd).error(), "Archivo con enlaces múltiples bloqueado");

  // Back to one link: accepted again; the descriptor was never closed by the checks.
  ASSERT_EQ(::unlink((dir / "second").c_str()), 0);
  EXPECT_TRUE(ensure_single_link_file(fd).has_value());
  ::close(fd);

  // An invalid descriptor gives the same message as a file with several links, so callers cannot
  // tell the two apart.
  EXPECT_EQ(ensure_single_link_file(-1).error(), "Archivo con enlaces múltiples bloqueado");
}

TEST(PathIsReparsePoint, JudgesTheLinkItselfAndFailsClosed) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "file", "x");
  std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
  std::filesystem::create_symlink(dir / "file", dir / "file-link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");

  // True means "treat as a link". "missing" and "folder-link/inside" do not exist, so they take
  // the unreadable case; "dangling" is itself a link, whatever its target.
  const struct {
    std::filesystem::path path;
    bool expected;
  } cases[] = {
      {dir / "folder", false},
      {dir / "folder/", false},
      {dir / "file", false},
      {dir / "folder-link", true},
      {dir / "folder-link/", true},  // a trailing separator does not follow the link
      {dir / "folder-link//", true},
      {dir / "file-link", true},
      {dir / "dangling", true},
      {dir / "missing", true},  // metadata cannot be read
      {dir / "folder-link/inside", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_is_reparse_point(c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace kavro::common
