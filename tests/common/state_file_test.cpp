/*
 * Exercises, on real temporary folders, saves that write a pending file beside the target and then
 * rename it over the target, so a failed save leaves the stored content whole. With a pending name
 * derived from the target, successive saves meet at the same name, and a leftover there has to be
 * cleared first. With a pending name given by the caller, the save must create the file itself and
 * leaves alone what it finds. Many tests compare the whole folder listing besides the content,
 * since a stray file is a failure too.
 */
#include "common/state_file.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace kavro::common {
namespace {

using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;

// Lists the names directly inside a folder. They are sorted because directory_iterator promises no
// order, and a link appears under its own name without being followed.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StateFilePendingName, ReplacesTheJsonExtension) {
  EXPECT_EQ(state_file_pending_name("agent-r7.json").value(), "agent-r7.pending");
  EXPECT_EQ(state_file_pending_name("memory-r8.json").value(), "memory-r8.pending");
  // A name needs a non-empty stem and exactly the lower-case extension at its end. Anything with a
  // slash is refused, which keeps the pending file in the same folder as its target.
  for (const char* bad : {"", ".json", "agent-r7", "agent-r7.JSON", "a/b.json", "../x.json",
                          "agent-r7.json.bak"}) {
    EXPECT_EQ(state_file_pending_name(bad).error(), StateFileError::name_invalid) << bad;
  }
}

TEST(WriteStateFileAtomically, ReplacesTheContentWholeWithMode0600AndNoPendingLeft) {
  TempDir dir;
  // Under mask 022 a file created with 0666 would come out as 0644, so the 0600 expected below has
  // to come from the save itself. The mask belongs to the whole process, hence the restore at the
  // end.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "agent-r7.json", R"({"long":"first version"})"));
  EXPECT_EQ(read_file(dir / "agent-r7.json"), R"({"long":"first version"})");
  EXPECT_EQ(permission_bits(dir / "agent-r7.json"), 0600u);

  // A shorter second version leaves nothing of the first.
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "agent-r7.json", "{}"));
  EXPECT_EQ(read_file(dir / "agent-r7.json"), "{}");

  // A file that was readable by others before is replaced by a private one.
  write_file(dir / "memory-r8.json", "old");
  ::chmod((dir / "memory-r8.json").c_str(), 0644);
  // Empty content is a valid save: it leaves an empty file, not a missing one.
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "memory-r8.json", ""));
  EXPECT_EQ(read_file(dir / "memory-r8.json"), "");
  EXPECT_EQ(permission_bits(dir / "memory-r8.json"), 0600u);
  ::umask(old_mask);

  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"agent-r7.json", "memory-r8.json"}));
}

TEST(WriteStateFileAtomically, WorksRelativeToAnOpenFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "store");
  const int fd = ::open((dir / "store").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The folder is renamed after it was opened: the write follows the open folder.
  std::filesystem::rename(dir / "store", dir / "moved");
  // A descriptor stands for the open directory, not for its path, so the file lands in "moved". A
  // save that went back to the path would fail or create "store" again.
  ASSERT_TRUE(write_state_file_atomically(fd, "gateway-r7.json", "[1,2,3]"));
  ::close(fd);
  EXPECT_EQ(read_file(dir / "moved/gateway-r7.json"), "[1,2,3]");
  EXPECT_FALSE(std::filesystem::exists(dir / "store"));
}

TEST(WriteStateFileAtomically, NeverWritesThroughAStalePendingLinkOrHardLink) {
  TempDir dir;
  write_file(dir / "victim", "untouched");
  write_file(dir / "other", "untouched too");
  std::filesystem::create_symlink(dir / "victim", dir / "agent-r7.pending");
  // Opening the old pending name for writing would follow the link and overwrite "victim".
  // Removing the name first and creating a new file touches only the link.
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "agent-r7.json", "new"));
  EXPECT_EQ(read_file(dir / "agent-r7.json"), "new");
  EXPECT_EQ(read_file(dir / "victim"), "untouched");

  // A hard link looks like any regular file, so refusing to follow symbolic links would not be
  // enough here: the old name has to be unlinked, because truncating it would empty "other" as
  // well.
  ASSERT_EQ(::link((dir / "other").c_str(), (dir / "gateway-r4.pending").c_str()), 0);
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "gateway-r4.json", "new"));
  EXPECT_EQ(read_file(dir / "other"), "untouched too");
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"agent-r7.json", "gateway-r4.json", "other", "victim"}));
}

// Whatever stands under a pending name, left by a save cut short or by another program. The
// start clears it, removing only a regular file or an empty folder and moving anything else
// aside. A save clears what can hold nothing of value (a name, an empty folder) and fails on a
// folder with content, which it leaves as it is for the next start. Nothing is followed.
TEST(ClearPendingLeftover, RemovesAFileOrAnEmptyFolderAndMovesAnythingElseAside) {
  // The two callers that can meet a leftover: start goes through remove_stale_pending_file, save
  // through write_state_file_atomically.
  enum class Clear { start, save };
  struct Case {
    std::string what;
    // Builds the leftover at the pending path "at". The second path is a sibling folder for links
    // to point into, and its content must survive every row.
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& elsewhere)> place;
    PendingLeftover::Outcome outcome;  // at start
    // Stays none in rows where nothing is moved. The value directory also marks the one row in
    // which a save must fail.
    std::filesystem::file_type aside_type = std::filesystem::file_type::none;
  };
  using Outcome = PendingLeftover::Outcome;
  using Type = std::filesystem::file_type;
  const std::vector<Case> cases{
      {"nothing", [](const auto&, const auto&) {}, Outcome::none},
      {"a partial file", [](const auto& at, const auto&) { write_file(at, "{\"cut"); }, Outcome::removed},
      {"an empty folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); },
       Outcome::removed},
      {"a folder with content",
       [](const auto& at, const auto&) {
         std::filesystem::create_directories(at / "inside");
         write_file(at / "inside" / "note.txt", "kept");
       },
       Outcome::moved_aside, Type::directory},
      {"a link to a file elsewhere",
       [](const auto& at, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere / "target.txt", at); },
       Outcome::moved_aside, Type::symlink},
      {"a link to a folder elsewhere",
       [](const auto& at, const auto& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, at); },
       Outcome::moved_aside, Type::symlink},
      {"a dangling link",
       [](const auto& at, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere / "gone", at); },
       Outcome::moved_aside, Type::symlink},
      {"a named pipe", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       Outcome::moved_aside, Type::fifo},
  };
  for (const Clear clear : {Clear::start, Clear::save}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (clear == Clear::start ? " at start" : " met by a save"));
      // A fresh folder for each row and caller, so that no run sees what another left behind.
      TempDir dir;
      const auto folder = dir / "private-r8";
      const auto elsewhere = dir / "elsewhere";
      std::filesystem::create_directories(folder);
      std::filesystem::create_directories(elsewhere);
      write_file(elsewhere / "target.txt", "untouched");
      write_file(folder / "gateway-r7.json", "old");
      c.place(folder / "gateway-r7.pending", elsewhere);

      // A link to a folder has aside_type symlink, so only the real folder with content is
      // selected. A save removes links and the pipe, although a start keeps them under another
      // name.
      const bool with_content = c.aside_type == Type::directory;
      if (clear == Clear::start) {
        const PendingLeftover left = remove_stale_pending_file(folder, "gateway-r7.json");
        EXPECT_EQ(left.outcome, c.outcome);
        // Compares two booleans: moved_to must be filled exactly when the outcome is moved_aside,
        // so a missing name fails and so does a needless one.
        EXPECT_EQ(left.moved_to.empty(), c.outcome != Outcome::moved_aside) << left.moved_to;
        EXPECT_EQ(read_file(folder / "gateway-r7.json"), "old");
      } else if (with_content) {
        EXPECT_EQ(write_state_file_atomically(folder, "gateway-r7.json", "new").error(), StateFileError::pending_blocked);
        EXPECT_EQ(read_file(folder / "gateway-r7.json"), "old");
        EXPECT_EQ(read_file(folder / "gateway-r7.pending" / "inside" / "note.txt"), "kept");
        // Here the blocking folder is meant to remain, so the checks below, which expect the
        // pending name to be gone, do not apply.
        continue;
      } else {
        ASSERT_TRUE(write_state_file_atomically(folder, "gateway-r7.json", "new"));
        EXPECT_EQ(read_file(folder / "gateway-r7.json"), "new");
      }
      // symlink_status looks at the entry itself. exists on the plain path follows links and would
      // report the dangling one as absent even while it still stood there.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "gateway-r7.pending")));

      // What was moved aside stays in the folder as it was, under a name that says what it is.
      std::vector<std::string> aside;
      for (const auto& name : entries(folder)) {
        if (name != "gateway-r7.json") aside.push_back(name);
      }
      if (clear == Clear::start && c.outcome == Outcome::moved_aside) {
        ASSERT_EQ(aside.size(), 1u);
        const std::string& name = aside.front();
        EXPECT_TRUE(name.starts_with("gateway-r7.pending.leftover-")) << name;
        // The search starts right after the fixed prefix, and npos means that it met no character
        // other than a digit.
        EXPECT_EQ(name.find_first_not_of("0123456789", std::string("gateway-r7.pending.leftover-").size()),
                  std::string::npos)
            << name;
        // The type is read without following, so a link must still be a link and the pipe still a
        // pipe, not a copy of what it led to.
        EXPECT_EQ(std::filesystem::symlink_status(folder / name).type(), c.aside_type);
        if (c.aside_type == Type::directory) {
          EXPECT_EQ(read_file(folder / name / "inside" / "note.txt"), "kept");
        }
      } else {
        EXPECT_TRUE(aside.empty()) << aside.front();
      }
      EXPECT_EQ(read_file(elsewhere / "target.txt"), "untouched");
      // A write or removal that followed a link would show here: target.txt changed or missing, or
      // a new file "gone" created through the dangling link.
      EXPECT_EQ(entries(elsewhere), std::vector<std::string>{"target.txt"});
    }
  }
}

TEST(ClearPendingLeftover, NeverMovesOneLeftoverOverAnother) {
  TempDir dir;
  std::vector<std::string> aside;
  for (int i = 0; i < 3; ++i) {
    // Each round puts a folder with content under the same pending name. Its child, named 0, 1 or
    // 2, tells later which round it came from.
    std::filesystem::create_directories(dir / "agent-r7.pending" / std::to_string(i));
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto left = clear_pending_leftover(fd, "agent-r7.pending");
    ::close(fd);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->outcome, PendingLeftover::Outcome::moved_aside);
    aside.push_back(left->moved_to);
  }
  // The name returned in round i must still hold the child i, so the three names differ and no
  // folder was lost. Three entries in all also means that no pending name is left.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::is_directory(dir / aside[i] / std::to_string(i))) << aside[i];
  EXPECT_EQ(entries(dir.path()).size(), 3u);
}

TEST(WriteStateFileAtomically, AFailureLeavesTheStoredFileAndNoPending) {
  TempDir dir;
  // A folder in the place of the state file cannot be replaced by the rename.
  std::filesystem::create_directories(dir / "agent-r7.json/inside");
  // The rename is the last step, so a complete pending file already exists when it fails, and the
  // save has to remove it again.
  EXPECT_EQ(write_state_file_atomically(dir.path(), "agent-r7.json", "new").error(),
            StateFileError::rename_failed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "agent-r7.json/inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "agent-r7.pending"));

  // A folder with content in the place of the pending file is not the save's to remove.
  write_file(dir / "memory-r8.json", "kept");
  std::filesystem::create_directories(dir / "memory-r8.pending/inside");
  EXPECT_EQ(write_state_file_atomically(dir.path(), "memory-r8.json", "new").error(),
            StateFileError::pending_blocked);
  // The text takes the state file's name and shows the pending one, memory-r8.json giving
  // memory-r8.pending. Its promise about a restart rests on the clearing at start, which moves a
  // folder with content aside.
  EXPECT_EQ(pending_blocked_text("No se pudo guardar la memoria", "memory-r8.json"),
            "No se pudo guardar la memoria: una carpeta ocupa memory-r8.pending; se apartará al reiniciar");
  EXPECT_EQ(read_file(dir / "memory-r8.json"), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "memory-r8.pending/inside"));

  EXPECT_EQ(write_state_file_atomically(dir.path(), "../escape.json", "x").error(),
            StateFileError::name_invalid);
  // This is where "../escape.json" would land if the name were joined to the folder unchecked.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.json"));
}

// A file-size limit makes the write itself fail, even for root; the write runs in a child
// process under that limit.
TEST(WriteStateFileAtomically, AWriteThatCannotCompleteIsASyncFailure) {
  TempDir dir;
  write_file(dir / "agent-r7.json", "kept");
  // The limit binds a whole process, and an unprivileged one cannot raise a lowered hard limit
  // again, so it is set only in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Crossing the limit raises SIGXFSZ, which kills by default; once ignored, write reports EFBIG
    // instead. The content has 20 bytes, so a first write may store 4 and return a short count
    // without an error. The save must not take that for success.
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child reports through its exit status: 0 for the expected error, 1 for a save that
    // succeeded, 2 for another error. Leaving with _exit skips the destructor of dir, so the
    // folder is still there for the parent's checks.
    auto written = write_state_file_atomically(dir.path(), "agent-r7.json", "more than four bytes");
    ::_exit(written ? 1 : written.error() == StateFileError::sync_failed ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir / "agent-r7.json"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "agent-r7.pending"));
}

TEST(WriteStateFileAtomically, RefusesAFolderThatIsALink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(write_state_file_atomically(dir / "link", "agent-r7.json", "x").error(),
            StateFileError::folder_unavailable);
  // With a trailing slash the system resolves the link to the folder behind it even when opening
  // with O_NOFOLLOW, so this spelling needs a case of its own.
  EXPECT_EQ(write_state_file_atomically(dir / "link/", "agent-r7.json", "x").error(),
            StateFileError::folder_unavailable);
  // A missing folder gives the same error as a link, so a caller cannot tell the two apart by the
  // code.
  EXPECT_EQ(write_state_file_atomically(dir / "missing", "agent-r7.json", "x").error(),
            StateFileError::folder_unavailable);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));
}

// A store whose pending files carry a name of their own for each save.
TEST(WriteStateFileThrough, CreatesItsNamedPendingNewAndLeavesWhatStandsThereAlone) {
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int checked = -1;
  // The callback gets the open pending file before the rename and decides whether the save goes
  // on. Starting from -1 proves that it was called with a real descriptor.
  ASSERT_TRUE(write_state_file_through(fd, "refs.pending-1-2", "refs.json", "[1]", [&](int pending) {
    checked = pending;
    return true;
  }));
  EXPECT_GE(checked, 0);
  EXPECT_EQ(read_file(dir / "refs.json"), "[1]");
  EXPECT_EQ(permission_bits(dir / "refs.json"), 0600u);

  // Something under the pending name is not this save's: it is neither written nor removed.
  write_file(dir / "victim", "untouched");
  std::filesystem::create_symlink(dir / "victim", dir / "refs.pending-1-3");
  // Unlike write_state_file_atomically, which clears a stale link and goes on, this save fails
  // when its pending name is taken.
  EXPECT_EQ(write_state_file_through(fd, "refs.pending-1-3", "refs.json", "[2]").error(),
            StateFileError::pending_failed);
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "refs.pending-1-3"));

  // A refused pending file is removed again and the stored file stays.
  EXPECT_EQ(write_state_file_through(fd, "refs.pending-1-4", "refs.json", "[3]", [](int) { return false; }).error(),
            StateFileError::pending_rejected);
  EXPECT_EQ(read_file(dir / "refs.json"), "[1]");
  EXPECT_FALSE(std::filesystem::exists(dir / "refs.pending-1-4"));

  // The target's own name is refused too: using it as the pending file would put the new bytes
  // straight into the stored file, with no rename to protect the old ones.
  for (const char* bad : {"", ".", "..", "../x", "refs.json"}) {
    EXPECT_EQ(write_state_file_through(fd, bad, "refs.json", "[4]").error(), StateFileError::name_invalid) << bad;
  }
  ::close(fd);
  // The planted link and its target are all that may stand beside the stored file after the failed
  // saves.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"refs.json", "refs.pending-1-3", "victim"}));
}

}  // namespace
}  // namespace kavro::common
