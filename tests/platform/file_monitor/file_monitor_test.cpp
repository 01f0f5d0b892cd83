// The file monitor on real folders: every way a file changes on disk is told for its watch and
// for no other entry of the folder, a folder that goes is told for all its watches, an ended watch
// is told nothing more while its neighbours still are, and names that could reach elsewhere are
// refused.
#include "platform/file_monitor/file_monitor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace kavro::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::write_file;

// Every watch told so far, and a wait for one of them.
class Told {
 public:
  FileMonitor::Told sink() {
    return [this](const std::vector<WatchId>& changed) {
      std::lock_guard lock(mutex_);
      told_.insert(changed.begin(), changed.end());
      changed_.notify_all();
    };
  }
  // True once `id` was told; false when it was not within a generous limit.
  bool wait_for(WatchId id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return told_.contains(id); });
  }
  bool was_told(WatchId id) {
    std::lock_guard lock(mutex_);
    return told_.contains(id);
  }

 private:
  std::mutex mutex_;  // guards `told_`
  std::condition_variable changed_;
  std::set<WatchId> told_;
};

constexpr ChangePacing kQuick{.quiet = 20ms, .longest = 200ms};

common::UniqueFd open_folder(const fs::path& folder) {
  return common::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(FileMonitor, EveryWayAFileChangesIsToldForItsOwnWatchOnly) {
  struct Case {
    const char* what;
    bool exists_before;
    std::function<void(const fs::path& folder)> change;
  };
  const std::vector<Case> cases{
      {"written in place", true, [](const fs::path& f) { write_file(f / "notas.md", "# Notas\n\nCambiado.\n"); }},
      {"replaced by a rename, as editors save", true,
       [](const fs::path& f) {
         write_file(f / ".notas.md.tmp", "# Notas\n\nGuardado.\n");
         fs::rename(f / ".notas.md.tmp", f / "notas.md");
       }},
      {"removed", true, [](const fs::path& f) { fs::remove(f / "notas.md"); }},
      {"renamed away", true, [](const fs::path& f) { fs::rename(f / "notas.md", f / "antiguas.md"); }},
      {"made readable by no one", true,
       [](const fs::path& f) { fs::permissions(f / "notas.md", fs::perms::none); }},
      {"created where it was missing", false, [](const fs::path& f) { write_file(f / "notas.md", "# Nuevas\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir work;
    if (c.exists_before) write_file(work.path() / "notas.md", "# Notas\n\nPendiente.\n");
    write_file(work.path() / "resumen.md", "# Resumen\n");
    Told told;
    auto monitor = FileMonitor::start(told.sink(), kQuick);
    ASSERT_TRUE(monitor) << monitor.error();
    const auto folder = open_folder(work.path());
    const auto notes = (*monitor)->watch(folder.get(), "notas.md");
    const auto summary = (*monitor)->watch(folder.get(), "resumen.md");
    ASSERT_TRUE(notes && summary);
    c.change(work.path());
    EXPECT_TRUE(told.wait_for(*notes));
    EXPECT_FALSE(told.was_told(*summary));
  }
}

TEST(FileMonitor, AFolderThatGoesIsToldForAllItsWatches) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases{
      {"removed", [](const fs::path& f) { fs::remove_all(f); }},
      {"moved", [](const fs::path& f) { fs::rename(f, f.parent_path() / "movida"); }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    testing::TempDir work;
    const fs::path inner = work.path() / "docs";
    fs::create_directory(inner);
    write_file(inner / "a.md", "a");
    write_file(inner / "b.md", "b");
    Told told;
    auto monitor = FileMonitor::start(told.sink(), kQuick);
    ASSERT_TRUE(monitor);
    const auto folder = open_folder(inner);
    const auto a = (*monitor)->watch(folder.get(), "a.md");
    const auto b = (*monitor)->watch(folder.get(), "b.md");
    ASSERT_TRUE(a && b);
    change(inner);
    EXPECT_TRUE(told.wait_for(*a));
    EXPECT_TRUE(told.wait_for(*b));
  }
}

// The two watches share their folder's watch: ending one leaves the other's.
TEST(FileMonitor, AnEndedWatchIsToldNothingMoreWhileItsNeighbourStillIs) {
  testing::TempDir work;
  write_file(work.path() / "a.md", "a");
  write_file(work.path() / "b.md", "b");
  Told told;
  auto monitor = FileMonitor::start(told.sink(), kQuick);
  ASSERT_TRUE(monitor);
  const auto folder = open_folder(work.path());
  const auto a = (*monitor)->watch(folder.get(), "a.md");
  const auto b = (*monitor)->watch(folder.get(), "b.md");
  ASSERT_TRUE(a && b);
  (*monitor)->unwatch(*a);
  (*monitor)->unwatch(*a);
  (*monitor)->unwatch(12345);
  // The folder's events come in order: "a.md" changed before "b.md".
  write_file(work.path() / "a.md", "a2");
  write_file(work.path() / "b.md", "b2");
  EXPECT_TRUE(told.wait_for(*b));
  EXPECT_FALSE(told.was_told(*a));

  // Watched again after its last watch ended, the folder is told again.
  (*monitor)->unwatch(*b);
  const auto again = (*monitor)->watch(folder.get(), "a.md");
  ASSERT_TRUE(again);
  write_file(work.path() / "a.md", "a3");
  EXPECT_TRUE(told.wait_for(*again));
}

TEST(FileMonitor, NamesThatCouldReachElsewhereAndEntriesThatAreNoFolderAreRefused) {
  testing::TempDir work;
  write_file(work.path() / "a.md", "a");
  Told told;
  auto monitor = FileMonitor::start(told.sink(), kQuick);
  ASSERT_TRUE(monitor);
  const auto folder = open_folder(work.path());
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "sub/a.md", std::string("a\0b", 3)}) {
    EXPECT_EQ((*monitor)->watch(folder.get(), name).error(), kFileMonitorNameDenied) << name;
  }
  const common::UniqueFd file(::open((work.path() / "a.md").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ((*monitor)->watch(file.get(), "a.md").error(), kFileMonitorUnavailable);
  EXPECT_EQ((*monitor)->watch(-1, "a.md").error(), kFileMonitorUnavailable);
}

}  // namespace
}  // namespace kavro::platform
