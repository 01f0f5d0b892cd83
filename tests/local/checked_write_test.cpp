/*
 * Exercises path validation, conditional writing, undo, folder pinning and root matching on real
 * temporary trees. Validation turns a relative path into the absolute target that the writer
 * takes, together with a create flag and the hash the current content must have. Undo uses such a
 * hash to decide whether a created file may still be removed. Refusals are compared as whole
 * texts, and the tests then look at the disk to see that a refused operation left the files as
 * they were.
 */
#include "local/checked_write.hpp"

#include "common/digest.hpp"
#include "local/temp_tree.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

using common::sha256_hex;
using testing::TempTree;

constexpr const char* kProtected = "Ruta protegida";
constexpr const char* kFormat = "Formato de escritura no permitido";
constexpr const char* kMissing = "La carpeta padre debe existir";
constexpr const char* kLink = "Enlace bloqueado";

// Lists hidden names too, so a temporary file left behind by a write would show up. Sorting is
// needed because readdir promises no order.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AgentValidateWritePath, AppliesTheWriteRulesComponentByComponent) {
  TempTree tree;
  tree.mkdir("a");
  tree.mkdir("src");
  tree.mkdir("data");
  tree.write("real.md", "x");
  tree.symlink(tree.path("real.md"), "file-link.md");
  tree.symlink(tree.path("a"), "folder-link");
  // Builds a path of exactly 1024 bytes. It starts at 1 byte and grows by 2 until it reaches 1019,
  // and the final "/x.md" adds 5. The "/." parts vanish from the result, so this row expects
  // "a/x.md", while one more byte is refused.
  std::string at_limit = "a";
  while (at_limit.size() + 5 < kMaxWritePathBytes) at_limit += "/.";
  at_limit += "/x.md";
  ASSERT_EQ(at_limit.size(), 1024u);

  tree.mkdir("a/b");
  tree.symlink(tree.path("src"), "a/inner-link");
  struct Case {
    std::string relative;
    std::string expected;     // relative target, or the refusal
    std::string root = "";   // the authorised folder, relative to the tree
  };
  // Neighbouring rows fix the edges of a rule: "com3.txt" is refused but "com4.txt" passes, and
  // "./a.md" is refused while "a/./b.md" is cleaned up. Components are judged from left to right,
  // so "missing/../x.md" reports the missing folder before its "..", whereas "a/../b.md" reports
  // traversal. The row with a NUL gives its length of 5, since a plain literal would end at "a".
  const Case cases[] = {
      {"notes.md", "notes.md"},
      {"src/app.ts", "src/app.ts"},
      {"data/report.JSON", "data/report.JSON"},
      {"a//b.md", "a/b.md"},
      {"a/./b.md", "a/b.md"},
      {"a\"b.md", "a\"b.md"},
      {"com4.txt", "com4.txt"},
      {"lpt3.txt", "lpt3.txt"},
      {"console.txt", "console.txt"},
      {at_limit, "a/x.md"},
      {at_limit + "x", "Ruta de escritura inválida"},
      {"", "Ruta de escritura inválida"},
      {"a:b.md", "Ruta de escritura inválida"},
      {"a\\b.md", "Ruta de escritura inválida"},
      {std::string("a\0.md", 5), "Ruta de escritura inválida"},
      {"README", kFormat},
      {"archive.zip", kFormat},
      {".env", kProtected},
      {"a.md.", kProtected},
      {"a.md ", kProtected},
      {"con.txt", kProtected},
      {"NUL.md", kProtected},
      {"com3.txt", kProtected},
      {"lpt2.rs", kProtected},
      {"aux.tar.gz", kProtected},
      {"a<b.txt", kProtected},
      {"what?.md", kProtected},
      {"x|y.csv", kProtected},
      {"src/secrets.md", kProtected},
      {"./a.md", "Traversal bloqueado"},
      {"/a.md", "Traversal bloqueado"},
      {"a/../b.md", "Traversal bloqueado"},
      {"missing/../x.md", kMissing},
      {"newdir/file.md", kMissing},
      {"a/missing/x.md", kMissing},
      {"a/b/missing/x.md", kMissing},
      {"notes.md", kMissing, "gone"},
      {"a/x.md", kMissing, "gone"},
      {"x.md", kMissing, "real.md"},
      {"file-link.md", "Enlace bloqueado"},
      {"folder-link/x.md", "Enlace bloqueado"},
      {"a/inner-link/x.md", "Enlace bloqueado"},
  };
  for (const Case& c : cases) {
    auto result = agent_validate_write_path(tree.under(c.root), c.relative);
    // Tells a path from a refusal by its shape: the accepted targets have a dot and no space, the
    // refusals have spaces. A new accepted row with a space in its name would be taken for a
    // refusal.
    if (c.expected.find('.') != std::string::npos && c.expected.find(' ') == std::string::npos) {
      ASSERT_TRUE(result.has_value()) << c.relative << " -> " << result.error();
      EXPECT_EQ(*result, tree.under(c.root) + "/" + c.expected);
    } else {
      ASSERT_FALSE(result.has_value()) << c.relative;
      EXPECT_EQ(result.error(), c.expected) << c.relative;
    }
  }
}

TEST(AgentWriteFileChecked, CreatesReplacesAndRefusesConflicts) {
  TempTree tree;
  tree.mkdir("src");
  const std::string target = tree.path("src/app.ts");
  // The flag true asks for a new file, which needs no hash; the second call shows that creating
  // does not overwrite a file already there.
  ASSERT_TRUE(agent_write_file_checked(tree.root(), target, "v1", true, std::nullopt).has_value());
  EXPECT_EQ(tree.read("src/app.ts"), "v1");
  EXPECT_EQ(agent_write_file_checked(tree.root(), target, "again", true, std::nullopt).error(),
            "Archivo bloqueado o modificado");

  ::chmod(target.c_str(), 0640);
  // The mode was changed to 0640 just before, so the check below proves that a replacement keeps
  // the permissions of the old file.
  ASSERT_TRUE(agent_write_file_checked(tree.root(), target, "v2", false, sha256_hex("v1")));
  EXPECT_EQ(tree.read("src/app.ts"), "v2");
  struct stat info {};
  ::stat(target.c_str(), &info);
  // The mask drops the file type bits and leaves the permissions with the set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // One link means that the replacement left no second name pointing at the new file.
  EXPECT_EQ(info.st_nlink, 1u);

  // The file holds "v2" by now, so the hash of "v1" stands for a writer who read it before the
  // last change.
  EXPECT_EQ(agent_write_file_checked(tree.root(), target, "v3", false, sha256_hex("v1")).error(),
            "Conflicto concurrente: archivo preservado");
  // Replacing without a hash is a conflict as well: the caller has to show which content it means
  // to replace.
  EXPECT_EQ(agent_write_file_checked(tree.root(), target, "v3", false, std::nullopt).error(),
            "Conflicto concurrente: archivo preservado");
  // Keeps the first 63 digits and puts "F" last, so a comparison that ignored the end of the hash
  // or its letter case would show here.
  EXPECT_EQ(agent_write_file_checked(tree.root(), target, "v3", false,
                                     sha256_hex("v2").substr(0, 63) + "F").error(),
            "Conflicto concurrente: archivo preservado");
  EXPECT_EQ(tree.read("src/app.ts"), "v2");
  // A missing file is not treated as an empty one, even when the caller gives the hash of empty
  // content.
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("gone.md"), "x", false,
                                     sha256_hex("")).error(),
            "Archivo bloqueado o modificado");
  EXPECT_EQ(entries(tree.path("src")), std::vector<std::string>{"app.ts"});
}

TEST(AgentWriteFileChecked, RefusesEmptyWithoutHashLargeFilesLinksAndHardLinks) {
  TempTree tree;
  tree.write("empty.md", "");
  // An existing file of zero bytes still needs its hash; being empty does not make it free to
  // overwrite.
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("empty.md"), "x", false, std::nullopt)
                .error(),
            "Conflicto concurrente: archivo preservado");

  // One byte more than 256 KiB (262144). The hash passed is the right one, so the refusal comes
  // from the size, though it is reported as a conflict.
  const std::string large(262145, 'a');
  tree.write("large.md", large);
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("large.md"), "x", false,
                                     sha256_hex(large)).error(),
            "Conflicto concurrente: archivo preservado");
  EXPECT_EQ(tree.read("large.md"), large);

  tree.write("one.md", "shared");
  // Both names now lead to the same content, so writing through one could change the other; the
  // second name is read afterwards to show it did not.
  tree.hardlink("one.md", "two.md");
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("one.md"), "x", false,
                                     sha256_hex("shared")).error(),
            "Archivo con enlaces múltiples bloqueado");
  EXPECT_EQ(tree.read("two.md"), "shared");

  tree.write("real.md", "real");
  tree.symlink(tree.path("real.md"), "link.md");
  tree.symlink(tree.path("nowhere.md"), "dangling.md");
  // The hash matches the file behind the link, which leaves the link itself as the reason for the
  // refusal.
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("link.md"), "x", false,
                                     sha256_hex("real")).error(),
            "Archivo bloqueado o modificado");
  // Validation lets a link to nothing through as the last component, unlike a link to an existing
  // file. The writer therefore has to refuse it itself, or creating "dangling.md" could make
  // "nowhere.md" through the link.
  EXPECT_EQ(agent_validate_write_path(tree.root(), "dangling.md").value(), tree.path("dangling.md"));
  EXPECT_EQ(agent_write_file_checked(tree.root(), tree.path("dangling.md"), "x", true, std::nullopt)
                .error(),
            "Archivo bloqueado o modificado");
  EXPECT_EQ(tree.read("real.md"), "real");
  EXPECT_FALSE(tree.exists("nowhere.md"));
}

TEST(AgentWriteFileChecked, AFailedWriteLeavesTheOriginalWholeAndNoTemporaryFile) {
  TempTree tree;
  const std::string original(4096, 'o');
  tree.write("notes.md", original);
  // A real write failure: the file-size limit stops the write part way (EFBIG).
  ::signal(SIGXFSZ, SIG_IGN);
  // Ignoring SIGXFSZ is what lets the write return an error; by default that signal ends the
  // process. The old limit is saved so that it can be put back.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // 1000 bytes is less than the 5000 to be written, so both writes break off. Only the soft limit
  // is lowered, because a process without privileges could not raise the hard one again. The
  // original of 4096 bytes had to be written before this point.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto replaced = agent_write_file_checked(tree.root(), tree.path("notes.md"),
                                           std::string(5000, 'n'), false, sha256_hex(original));
  auto created = agent_write_file_checked(tree.root(), tree.path("new.md"), std::string(5000, 'n'),
                                          true, std::nullopt);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The results are checked after the limit is restored, since the limit covers the whole process,
  // including a test report written to a file.
  EXPECT_EQ(replaced.error(), "Escritura falló; conserva el checkpoint");
  EXPECT_EQ(created.error(), "Escritura falló; conserva el checkpoint");
  EXPECT_EQ(tree.read("notes.md"), original);
  // Neither a temporary file nor a partial "new.md" may remain.
  EXPECT_EQ(entries(tree.root()), std::vector<std::string>{"notes.md"});
}

TEST(AgentUndoCreatedFile, RemovesOnlyTheUntouchedCreatedFile) {
  TempTree tree;
  tree.write("made.md", "written");
  tree.write("edited.md", "written then edited");
  tree.write("linked.md", "written");
  tree.hardlink("linked.md", "other.md");
  // "linked.md" has this very content, so its refusal below is due to its second name, while
  // "edited.md" is refused for its content.
  const std::string hash = sha256_hex("written");
  EXPECT_EQ(agent_undo_created_file(tree.root(), tree.path("edited.md"), hash).error(),
            "Archivo cambió; no se eliminó");
  EXPECT_TRUE(tree.exists("edited.md"));
  EXPECT_EQ(agent_undo_created_file(tree.root(), tree.path("linked.md"), hash).error(),
            "Archivo con enlaces múltiples bloqueado");
  EXPECT_EQ(agent_undo_created_file(tree.root(), tree.path("missing.md"), hash).error(),
            "Archivo ocupado");
  ASSERT_TRUE(agent_undo_created_file(tree.root(), tree.path("made.md"), hash).has_value());
  EXPECT_FALSE(tree.exists("made.md"));
}

TEST(AgentPinParentFolders, HoldsEveryFolderOnTheWayAndRefusesWhatIsMissingLinksAndEscapes) {
  TempTree tree;
  tree.mkdir("a/b");
  tree.write("real.md", "x");
  tree.symlink(tree.path("a"), "link");
  tree.symlink(tree.path("a/b"), "a/inner-link");
  tree.symlink(tree.path("nowhere"), "dangling");
  // Three folders are held: the root, "a" and "a/b". The last component is not one of them, and
  // "c.md" does not even exist.
  auto hold = agent_pin_parent_folders(tree.root(), "a/b/c.md");
  ASSERT_TRUE(hold.has_value()) << hold.error();
  EXPECT_EQ(hold->folders.size(), 3u);

  struct Case {
    std::string what;
    std::string root;  // relative to the tree; empty for the tree itself
    std::string relative;
    std::string expected;  // the number of folders held, or the refusal
  };
  // 300 bytes exceed the 255 that Linux file systems usually allow in a name, so the lookup fails
  // with an error other than "not found". The table expects that to be refused like a link, not
  // reported as missing.
  const std::string unreadable(300, 'n');  // a name too long to look up
  const Case cases[] = {
      {"a file in the root", "", "c.md", "1"},
      {"a file two folders down", "", "a/b/c.md", "3"},
      {"the root deleted", "gone", "c.md", kMissing},
      {"the root deleted, a deeper file", "gone", "a/c.md", kMissing},
      {"the root's own folder deleted", "gone/proyecto", "c.md", kMissing},
      {"the root a file now", "real.md", "c.md", kMissing},
      {"the first folder missing", "", "missing/c.md", kMissing},
      {"a middle folder missing", "", "a/missing/b/c.md", kMissing},
      {"the last folder missing", "", "a/b/missing/c.md", kMissing},
      {"a missing folder before a ..", "", "missing/../c.md", kMissing},
      {"a link as the root", "link", "c.md", kLink},
      {"a link as the first folder", "", "link/c.md", kLink},
      {"a link in the middle", "", "a/inner-link/c.md", kLink},
      {"a link to nothing", "", "dangling/c.md", kLink},
      {"a name whose entry cannot be looked at", "", unreadable + "/c.md", kLink},
      {"a file where a folder should be", "", "real.md/c.md", kMissing},
      {"a way out of the root", "", "../x/c.md", "HANDLE_SCOPE_DENIED"},
  };
  for (const Case& c : cases) {
    auto answer = agent_pin_parent_folders(tree.under(c.root), c.relative);
    // Turns both outcomes into text, so that one column can hold either a count or a refusal.
    const std::string got = answer ? std::to_string(answer->folders.size()) : answer.error();
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The first argument is the stored folder, which may be absent, and the second the one asked for.
// A trailing slash makes no difference, but a folder that is absent, different or gone does not
// match.
TEST(WorkspaceRootMatches, AuthorisesTheStoredFolderAgain) {
  TempTree tree;
  tree.mkdir("project");
  tree.mkdir("other");
  const std::string root = tree.path("project");
  EXPECT_FALSE(workspace_root_matches(std::nullopt, root));
  EXPECT_TRUE(workspace_root_matches(root, root));
  EXPECT_TRUE(workspace_root_matches(root + "/", root));
  EXPECT_FALSE(workspace_root_matches(tree.path("other"), root));
  EXPECT_FALSE(workspace_root_matches(tree.path("gone"), root));
}

}  // namespace
}  // namespace kavro::local
