#include "private_storage/handle_scope.hpp"

#include "common/unique_fd.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kavro::private_storage {
namespace {

using common::UniqueFd;
using kavro::testing::TempDir;
using kavro::testing::write_file;

UniqueFd open_path(const std::filesystem::path& path, int flags = O_RDONLY) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  return fd;
}

// base/reports/sub/note.md   base/reports2/other.md   base/outside/secret.md
// base/reports/escape -> ../outside   base/alias -> reports/sub   base/Reports-link -> reports
class HandleScope : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::canonical(dir_.path());
    std::filesystem::create_directories(base_ / "reports/sub");
    std::filesystem::create_directories(base_ / "reports2");
    std::filesystem::create_directories(base_ / "outside");
    write_file(base_ / "reports/sub/note.md", "note");
    write_file(base_ / "reports2/other.md", "other");
    write_file(base_ / "outside/secret.md", "secret");
    std::filesystem::create_directory_symlink("../outside", base_ / "reports/escape");
    std::filesystem::create_directory_symlink("reports/sub", base_ / "alias");
    std::filesystem::create_directory_symlink("reports", base_ / "reports-link");
  }

  TempDir dir_;
  std::filesystem::path base_;
};

TEST_F(HandleScope, JudgesTheObjectOpenedNotTheNameUsed) {
  const auto scope = base_ / "reports";
  const struct {
    std::filesystem::path opened;
    int flags;
    const char* expected;  // nullptr: within scope
  } cases[] = {
      {base_ / "reports/sub/note.md", O_RDONLY, nullptr},
      {base_ / "reports", O_RDONLY | O_DIRECTORY, nullptr},       // the scope folder itself
      {base_ / "reports/sub", O_RDONLY | O_DIRECTORY, nullptr},
      {base_ / "alias/note.md", O_RDONLY, nullptr},               // a link outside leading in
      {base_ / "reports/escape/secret.md", O_RDONLY, "HANDLE_SCOPE_DENIED"},  // leading out
      {base_ / "reports/escape", O_RDONLY | O_DIRECTORY, "HANDLE_SCOPE_DENIED"},
      {base_ / "reports2/other.md", O_RDONLY, "HANDLE_SCOPE_DENIED"},  // a sibling "reports2"
      {base_, O_RDONLY | O_DIRECTORY, "HANDLE_SCOPE_DENIED"},          // the parent
  };
  for (const auto& c : cases) {
    const UniqueFd fd = open_path(c.opened, c.flags);
    const auto result = verify_handle_within_scope(fd.get(), scope);
    if (c.expected == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.opened << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.opened;
      EXPECT_EQ(result.error(), c.expected) << c.opened;
    }
  }
}

TEST_F(HandleScope, TheScopeMustBeCanonical) {
  const UniqueFd fd = open_path(base_ / "reports/sub/note.md");
  // Separators and "." do not count as components.
  for (const auto& scope : {base_ / "reports/", base_ / "reports//sub", base_ / "./reports/."}) {
    EXPECT_TRUE(verify_handle_within_scope(fd.get(), scope).has_value()) << scope;
  }
  // Another letter case, a link on the way, "..", a relative or an empty scope refuse.
  for (const auto& scope :
       {base_ / "Reports", base_ / "reports-link", base_ / "outside/../reports",
        std::filesystem::path("reports"), std::filesystem::path()}) {
    EXPECT_EQ(verify_handle_within_scope(fd.get(), scope).error(), "HANDLE_SCOPE_DENIED") << scope;
  }
}

TEST_F(HandleScope, FinalPathIsResolvedAndFailsForWhatIsNoLongerAPath) {
  const UniqueFd through_link = open_path(base_ / "alias/note.md");
  EXPECT_EQ(handle_final_path(through_link.get()).value(), base_ / "reports/sub/note.md");

  // Names are bytes: a name that is not UTF-8 comes back unchanged.
  const auto odd = base_ / "reports/caf\xE9.md";
  write_file(odd, "x");
  const UniqueFd odd_fd = open_path(odd);
  EXPECT_EQ(handle_final_path(odd_fd.get()).value().native(), odd.native());

  // A deleted file has no final path.
  const UniqueFd deleted = open_path(base_ / "reports2/other.md");
  std::filesystem::remove(base_ / "reports2/other.md");
  EXPECT_EQ(handle_final_path(deleted.get()).error(), "HANDLE_PATH_ERROR");
  EXPECT_EQ(verify_handle_within_scope(deleted.get(), base_).error(), "HANDLE_PATH_ERROR");

  // Neither has a pipe, nor a descriptor that is not open.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  EXPECT_EQ(handle_final_path(read_end.get()).error(), "HANDLE_PATH_ERROR");
  EXPECT_EQ(handle_final_path(-1).error(), "HANDLE_PATH_ERROR");
}

}  // namespace
}  // namespace kavro::private_storage
