#include "local/text_read.hpp"

#include "local/folder_listing.hpp"
#include "local/path_rules.hpp"
#include "local/temp_tree.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace kavro::local {
namespace {

using testing::TempTree;

TEST(WorkspaceReadTextFile, ReadsKnownTextFormatsUpToTheSizeLimit) {
  TempTree tree;
  tree.write("exact.txt", std::string(kMaxTextFileBytes, 'a'));
  tree.write("over.txt", std::string(kMaxTextFileBytes + 1, 'a'));
  tree.write("README.MD", "# hi\n");
  tree.write("deps.lock", "x");
  tree.write("data.JSON", "{}");
  tree.write("empty.md", "");
  tree.write("bom.txt", "\xEF\xBB\xBFtext");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "exact.txt")->size(), kMaxTextFileBytes);
  EXPECT_EQ(workspace_read_text_file(tree.root(), "over.txt").error(), "FILE_SIZE_LIMIT");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "README.MD").value(), "# hi\n");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "deps.lock").value(), "x");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "data.JSON").value(), "{}");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "empty.md").value(), "");
  EXPECT_EQ(workspace_read_text_file(tree.root(), "bom.txt").value(), "\xEF\xBB\xBFtext");
}

TEST(WorkspaceReadTextFile, RefusesEachKindOfBadFileWithItsCode) {
  TempTree tree;
  for (const char* name : {"Makefile", "notes.", "archive.tar.gz", "image.png", "script.sh", ".txt"}) {
    tree.write(std::string("formats/") + name, "x");
  }
  tree.write("linked.txt", "shared");
  tree.hardlink("linked.txt", "second-name.txt");
  tree.write("utf16.txt", std::string("h\0i\0", 4));
  tree.write("latin1.txt", "caf\xE9");
  tree.write("key.md", "-----BEGIN PRIVATE KEY-----\nMIIE\n");
  tree.write("bearer.txt", "Authorization: Bearer abc\n");
  tree.write("node_modules/x/index.js", "x");
  tree.mkdir("folder.txt");
  ASSERT_EQ(::mkfifo(tree.path("pipe.txt").c_str(), 0600), 0);

  struct Case {
    std::string relative;
    std::string code;
  };
  const Case cases[] = {
      {"formats/Makefile", "FORMAT_NOT_SUPPORTED"},
      {"formats/notes.", "FORMAT_NOT_SUPPORTED"},
      {"formats/archive.tar.gz", "FORMAT_NOT_SUPPORTED"},
      {"formats/image.png", "FORMAT_NOT_SUPPORTED"},
      {"formats/script.sh", "FORMAT_NOT_SUPPORTED"},
      {"linked.txt", "Archivo con enlaces múltiples bloqueado"},
      {"second-name.txt", "Archivo con enlaces múltiples bloqueado"},
      {"utf16.txt", "FILE_SIZE_OR_BINARY_DENIED"},
      {"latin1.txt", "UTF8_REQUIRED"},
      {"key.md", "SENSITIVE_CONTENT_BLOCKED"},
      {"bearer.txt", "SENSITIVE_CONTENT_BLOCKED"},
      {"node_modules/x/index.js", "PATH_DENIED"},
      {"missing.txt", "LINK_DENIED"},
      {"folder.txt", "READ_FAILED"},
      {"pipe.txt", "READ_FAILED"},  // a named pipe neither hangs nor is read
  };
  for (const Case& c : cases) {
    auto result = workspace_read_text_file(tree.root(), c.relative);
    ASSERT_FALSE(result.has_value()) << c.relative;
    EXPECT_EQ(result.error(), c.code) << c.relative;
  }
}

// A read beneath an open folder refuses what the read by path refuses, with the same code, and
// the file it opens must still lie inside the root when the folder has moved out since.
TEST(WorkspaceReadFolderEntry, RefusesWhatTheReadByPathRefuses) {
  TempTree tree;
  tree.write("outside/secret.txt", "kept outside");
  tree.write("root/docs/notes.txt", "plain notes\n");
  tree.write("root/docs/shared.txt", "shared");
  tree.hardlink("root/docs/shared.txt", "root/docs/twin.txt");
  tree.write("root/docs/image.png", "x");
  tree.write("root/docs/.env.txt", "x");
  tree.write("root/docs/a:b.txt", "x");
  tree.write("root/top.txt", "at the top");
  tree.symlink(tree.path("outside/secret.txt"), "root/docs/out.txt");
  tree.symlink(tree.path("root/docs/notes.txt"), "root/docs/in.txt");
  const std::string root = tree.path("root");
  auto folder_path = resolve_workspace_path(root, "docs");
  ASSERT_TRUE(folder_path.has_value());
  auto folder = FolderListing::open(*folder_path);
  ASSERT_TRUE(folder.has_value());

  // `walked`: the read of a walk that found the entry a file just before, should the entry be a
  // link or missing by the time of the read.
  struct Case {
    std::string relative;
    std::expected<std::string, std::string> read;
    std::optional<std::expected<std::string, std::string>> walked = std::nullopt;
  };
  const auto refused = [](std::string_view code) { return std::unexpected(std::string(code)); };
  const Case cases[] = {
      {"docs/notes.txt", "plain notes\n"},
      {"docs/out.txt", refused("LINK_DENIED"), refused("READ_FAILED")},  // a link leading out of the folder
      {"docs/in.txt", refused("LINK_DENIED"), refused("READ_FAILED")},   // a link, even to a file inside
      {"docs/missing.txt", refused("LINK_DENIED"), refused("READ_FAILED")},
      {"docs/twin.txt", refused("Archivo con enlaces múltiples bloqueado")},
      {"docs/image.png", refused("FORMAT_NOT_SUPPORTED")},
      {"docs/.env.txt", refused("PATH_DENIED")},
      {"docs/a:b.txt", refused("PATH_DENIED")},
      {"docs/../top.txt", refused("PATH_DENIED")},
      {"docs/..", refused("PATH_DENIED")},
      {"./docs/notes.txt", refused("PATH_DENIED")},
      {tree.path("root/docs/notes.txt"), refused("PATH_DENIED")},  // an absolute path
      {"docs/" + std::string(kMaxRelativePathBytes, 'n') + ".txt", refused("PATH_DENIED")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workspace_read_folder_entry(root, folder->fd(), c.relative), c.read) << c.relative;
    EXPECT_EQ(workspace_read_text_file(root, c.relative), c.read) << c.relative;
    EXPECT_EQ(workspace_read_walked_entry(root, folder->fd(), c.relative), c.walked.value_or(c.read)) << c.relative;
  }

  // The open folder is moved out of the root: its files are no longer the root's.
  std::filesystem::rename(tree.path("root/docs"), tree.path("outside/docs"));
  EXPECT_EQ(workspace_read_folder_entry(root, folder->fd(), "docs/notes.txt"), refused("HANDLE_SCOPE_DENIED"));
  EXPECT_EQ(workspace_read_walked_entry(root, folder->fd(), "docs/notes.txt"), refused("HANDLE_SCOPE_DENIED"));
}

TEST(FileNameExtension, NeedsSomethingBeforeTheDot) {
  EXPECT_EQ(file_name_extension("a/b.c.TXT"), "TXT");
  EXPECT_EQ(file_name_extension(".bashrc"), "");
  EXPECT_EQ(file_name_extension("Makefile"), "");
  EXPECT_EQ(file_name_extension("notes."), "");
  EXPECT_EQ(file_name_extension("x.d/Makefile"), "");
}

}  // namespace
}  // namespace kavro::local
