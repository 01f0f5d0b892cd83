#include "common/state_file.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;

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
  for (const char* bad : {"", ".json", "agent-r7", "agent-r7.JSON", "a/b.json", "../x.json",
                          "agent-r7.json.bak"}) {
    EXPECT_EQ(state_file_pending_name(bad).error(), "STATE_FILE_NAME_INVALID") << bad;
  }
}

TEST(WriteStateFileAtomically, ReplacesTheContentWholeWithMode0600AndNoPendingLeft) {
  TempDir dir;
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
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "agent-r7.json", "new"));
  EXPECT_EQ(read_file(dir / "agent-r7.json"), "new");
  EXPECT_EQ(read_file(dir / "victim"), "untouched");

  ASSERT_EQ(::link((dir / "other").c_str(), (dir / "gateway-r4.pending").c_str()), 0);
  ASSERT_TRUE(write_state_file_atomically(dir.path(), "gateway-r4.json", "new"));
  EXPECT_EQ(read_file(dir / "other"), "untouched too");
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"agent-r7.json", "gateway-r4.json", "other", "victim"}));
}

TEST(WriteStateFileAtomically, AFailureLeavesTheStoredFileAndNoPending) {
  TempDir dir;
  // A folder in the place of the state file cannot be replaced by the rename.
  std::filesystem::create_directories(dir / "agent-r7.json/inside");
  EXPECT_EQ(write_state_file_atomically(dir.path(), "agent-r7.json", "new").error(),
            "STATE_FILE_RENAME_FAILED");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "agent-r7.json/inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "agent-r7.pending"));

  // A folder in the place of the pending file cannot be replaced by a fresh pending file.
  write_file(dir / "memory-r8.json", "kept");
  std::filesystem::create_directories(dir / "memory-r8.pending/inside");
  EXPECT_EQ(write_state_file_atomically(dir.path(), "memory-r8.json", "new").error(),
            "STATE_FILE_PENDING_FAILED");
  EXPECT_EQ(read_file(dir / "memory-r8.json"), "kept");

  EXPECT_EQ(write_state_file_atomically(dir.path(), "../escape.json", "x").error(),
            "STATE_FILE_NAME_INVALID");
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.json"));
}

TEST(WriteStateFileAtomically, RefusesAFolderThatIsALink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(write_state_file_atomically(dir / "link", "agent-r7.json", "x").error(),
            "STATE_FILE_FOLDER_UNAVAILABLE");
  EXPECT_EQ(write_state_file_atomically(dir / "link/", "agent-r7.json", "x").error(),
            "STATE_FILE_FOLDER_UNAVAILABLE");
  EXPECT_EQ(write_state_file_atomically(dir / "missing", "agent-r7.json", "x").error(),
            "STATE_FILE_FOLDER_UNAVAILABLE");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));
}

}  // namespace
}  // namespace kavro::common
