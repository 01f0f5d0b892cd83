/*
 * Checks the gate that turns a root folder, a relative path and an extension into either a target
 * with open handles on the folders leading to it, or a refusal code. Each test starts from a fresh
 * temporary tree with a nested folder, a plain file and a link. The cases cover which folders are
 * held, which code a bad path earns and whether a refusal leaves descriptors open. The last one
 * creates a file through the held parent after the folder's name has been given to a link.
 */
#include "artifacts/output_path_gate.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "local/temp_tree.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::artifacts {
namespace {

using local::testing::TempTree;

// The iterator's own descriptor is counted as well. It is there in every call, so two counts can
// be compared, but one alone is not exact.
std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The "?" makes a failed lookup show up as a mismatch in the comparison.
std::string final_path(int fd) { return private_storage::handle_final_path(fd).value_or("?").string(); }

class OutputPathGate : public ::testing::Test {
 protected:
  // The link leads to a real folder, so its refusal can only come from being a link and not from a
  // missing target.
  void SetUp() override {
    tree.mkdir("out/sub");
    tree.write("notes.txt", "x");
    tree.symlink(tree.path("out"), "inner-link");
  }
  TempTree tree;
};

TEST_F(OutputPathGate, HoldsEveryFolderFromTheRootDownToTheParent) {
  struct Case {
    std::string relative;
    std::string target;                // below the root
    std::vector<std::string> folders;  // held, below the root ("" is the root)
  };
  // "." and empty segments vanish: "out/./a.docx" holds just the root and "out". Only the last
  // extension counts, so "a.tar.docx" passes as docx.
  const Case cases[] = {
      {"a.docx", "a.docx", {""}},
      {"out/sub/a.docx", "out/sub/a.docx", {"", "out", "out/sub"}},
      {"out/./a.docx", "out/a.docx", {"", "out"}},
      {"out//a.docx", "out/a.docx", {"", "out"}},
      {"a.tar.docx", "a.tar.docx", {""}},
  };
  for (const Case& c : cases) {
    auto pinned = artifact_output_path_validate(tree.root(), c.relative, "docx");
    ASSERT_TRUE(pinned) << c.relative << ": " << pinned.error();
    EXPECT_EQ(pinned->target, tree.path(c.target)) << c.relative;
    // Stops the test on a wrong count, since the loop below indexes the held folders by the
    // expected ones.
    ASSERT_EQ(pinned->pinned_folders.size(), c.folders.size()) << c.relative;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      const std::string expected = c.folders[i].empty() ? tree.root() : tree.path(c.folders[i]);
      EXPECT_EQ(final_path(pinned->pinned_folders[i].get()), expected) << c.relative << " folder " << i;
    }
    EXPECT_FALSE(tree.exists(c.target)) << "the gate creates nothing: " << c.relative;
  }
}

TEST_F(OutputPathGate, RefusesEachBadTargetWithItsCodeAndKeepsNothingOpen) {
  // 2,041 letters plus the 7 bytes of "/a.docx" make exactly 2,048.
  const std::string at_limit = std::string(2048 - std::string("/a.docx").size(), 'd') + "/a.docx";
  struct Case {
    std::string relative;
    std::string extension;
    std::string code;
  };
  // The name with a NUL needs its explicit length of 8, or the string would end after "a". "a.gif"
  // is refused although its extension matches the one asked for, because gif is not an accepted
  // output kind.
  const Case cases[] = {
      {"", "docx", "DOCX_PATH_DENIED"},
      {"../a.docx", "docx", "DOCX_PATH_DENIED"},
      {"./a.docx", "docx", "DOCX_PATH_DENIED"},
      {"/a.docx", "docx", "DOCX_PATH_DENIED"},
      {"C:/a.docx", "docx", "DOCX_PATH_DENIED"},
      {"out\\a.docx", "docx", "DOCX_PATH_DENIED"},
      {"a.docx:stream", "docx", "DOCX_PATH_DENIED"},
      {std::string("a\0b.docx", 8), "docx", "DOCX_PATH_DENIED"},
      {"out/../a.docx", "docx", "DOCX_PATH_DENIED"},
      {"my-token.docx", "docx", "DOCX_PATH_DENIED"},
      {"Password/a.docx", "docx", "DOCX_PATH_DENIED"},
      {".docx", "docx", "DOCX_PATH_DENIED"},
      {"d" + at_limit, "docx", "DOCX_PATH_DENIED"},        // 2,049 bytes
      {at_limit, "docx", "LINK_DENIED"},                    // 2,048 bytes pass the length check
      {"a.DOCX", "docx", "DOCX_EXTENSION_REQUIRED"},
      {"a", "docx", "DOCX_EXTENSION_REQUIRED"},
      {"a.", "docx", "DOCX_EXTENSION_REQUIRED"},
      {"a.gif", "gif", "DOCX_EXTENSION_REQUIRED"},
      {"a.docx", "DOCX", "DOCX_EXTENSION_REQUIRED"},
      {"a.xlsx", "docx", "DOCX_EXTENSION_REQUIRED"},
      {"missing/a.docx", "docx", "LINK_DENIED"},  // a folder without metadata counts as a link
      {"out/missing/a.docx", "docx", "LINK_DENIED"},
      {"inner-link/a.docx", "docx", "LINK_DENIED"},
      {"notes.txt/a.docx", "docx", "DOCX_PARENT_DIRECTORY_REQUIRED"},
  };
  // Taken before the loop so that a folder handle left open by any refusal raises the second
  // count.
  const std::size_t before = open_descriptor_count();
  for (const Case& c : cases) {
    auto pinned = artifact_output_path_validate(tree.root(), c.relative, c.extension);
    ASSERT_FALSE(pinned) << c.relative;
    EXPECT_EQ(pinned.error(), c.code) << c.relative;
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(OutputPathGate, AcceptsEachOutputKindByItsOwnExtensionOnly) {
  for (std::string extension : {"md", "pdf", "svg", "txt", "png", "jpg", "wav", "docx", "xlsx", "pptx", "json",
                                "jpeg", "webp"}) {
    EXPECT_TRUE(artifact_output_path_validate(tree.root(), "out/file." + extension, extension)) << extension;
    // The other extension is itself an accepted one, so the refusal comes from the mismatch and
    // not from an unknown kind.
    auto other = artifact_output_path_validate(tree.root(), "out/file." + extension, extension == "md" ? "txt" : "md");
    ASSERT_FALSE(other) << extension;
    EXPECT_EQ(other.error(), "DOCX_EXTENSION_REQUIRED");
  }
}

TEST_F(OutputPathGate, ARootGivenThroughALinkIsRefused) {
  tree.symlink(tree.path("out"), "root-link");
  auto pinned = artifact_output_path_validate(tree.path("root-link"), "a.docx", "docx");
  ASSERT_FALSE(pinned);
  // A link as the root has its own code, unlike a link below the root, which answers LINK_DENIED.
  EXPECT_EQ(pinned.error(), "SCOPE_DENIED");
}

// Linux cannot stop another program from renaming a held folder, but a file created relative to
// the held parent lands in that folder wherever it went, never behind a link put in its place.
TEST_F(OutputPathGate, AFolderSwappedForALinkCannotRedirectACreateThroughTheHeldParent) {
  tree.mkdir("elsewhere");
  auto pinned = artifact_output_path_validate(tree.root(), "out/sub/a.docx", "docx");
  ASSERT_TRUE(pinned) << pinned.error();
  // The open handles follow the folder itself, not its name, so they now refer to "moved" and
  // "moved/sub".
  std::filesystem::rename(tree.path("out"), tree.path("moved"));
  tree.symlink(tree.path("elsewhere"), "out");

  // Only the file name is resolved here, relative to the held parent. O_EXCL makes the call fail
  // if anything already has that name, a link included.
  const int fd = ::openat(pinned->parent_fd(), pinned->file_name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(tree.exists("moved/sub/a.docx"));
  EXPECT_FALSE(std::filesystem::exists(tree.path("elsewhere/sub/a.docx")));
}

}  // namespace
}  // namespace kavro::artifacts
