// The files the windows' side panels show, watched on a real authorised folder: only files a
// preview could show are watched, each window hears of its own files alone, and a new list or a
// closed window ends the watches that came before.
#include "chat_preview/preview_watches.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>

namespace kavro::chat_preview {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using Paths = std::vector<std::string>;

// Every change a window heard, as (window, chat, path).
class Heard {
 public:
  using Entry = std::tuple<std::string, std::string, std::string>;
  PreviewWatches::Tell for_window(std::string window) {
    return [this, window](const std::string& chat, const std::string& path) {
      std::lock_guard lock(mutex_);
      heard_.emplace(window, chat, path);
      changed_.notify_all();
    };
  }
  bool wait_for(const Entry& entry) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return heard_.contains(entry); });
  }
  std::set<Entry> all() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  std::mutex mutex_;  // guards `heard_`
  std::condition_variable changed_;
  std::set<Entry> heard_;
};

class PreviewWatchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    runtime_ = flow_control::agent_journal_restore(private_.path(), clock_);
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, "chat-1", root_, agent::Mode::Ask).has_value());
    fs::create_directory(at("docs"));
    write_file(at("notas.md"), "# Notas\n");
    write_file(at("docs/informe.md"), "# Informe\n");
    write_file(at("resumen.md"), "# Resumen\n");
  }
  fs::path at(const std::string& relative) const { return fs::path(root_) / relative; }
  std::expected<Paths, std::string> watch(const std::string& window, const Paths& paths, const std::string& chat = "chat-1") {
    return watches_.watch(*runtime_, window, chat, paths, heard_.for_window(window));
  }

  TempDir private_;
  TempDir work_;
  TempDir outside_;
  std::string root_;
  std::shared_ptr<flow_control::PinnedClock> clock_ = std::make_shared<flow_control::PinnedClock>(1'800'000'000'000);
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
  Heard heard_;
  PreviewWatches watches_{platform::ChangePacing{.quiet = 20ms, .longest = 200ms}};
};

TEST_F(PreviewWatchesTest, OnlyFilesAPreviewCouldShowAreWatched) {
  write_file(outside_.path() / "fuera.md", "fuera");
  fs::create_symlink(outside_.path() / "fuera.md", at("enlace.md"));
  fs::create_directory_symlink(outside_.path(), at("por-enlace"));
  write_file(at("imagen.png"), "\x89PNG");
  write_file(at(".oculto.md"), "x");
  fs::create_directory(at("carpeta.md"));
  const Paths asked{"notas.md",   "enlace.md",       "por-enlace/fuera.md", "../fuera.md", (outside_.path() / "fuera.md").string(),
                    "falta.md",   "imagen.png",      ".oculto.md",          "carpeta.md",  "",
                    "notas.md",   "docs/informe.md"};
  EXPECT_EQ(watch("main", asked), (Paths{"notas.md", "docs/informe.md"}));

  // A chat without a live folder watches nothing; a list longer than the panel could show is refused.
  EXPECT_EQ(watch("main", {"notas.md"}, "chat-2"), Paths{});
  EXPECT_EQ(watch("main", Paths(kMostWatchedFiles + 1, "notas.md")).error(), kTooManyWatched);
  EXPECT_EQ(watch("main", {}), Paths{});
}

// Each claim that a file goes unheard is followed by a change that another window hears: changes
// reach the monitor in the order they happen, so the unheard one would have been told first.
TEST_F(PreviewWatchesTest, EachWindowHearsOfItsOwnFilesUntilItsNextListOrItsEnd) {
  write_file(at("otras.md"), "# Otras\n");
  write_file(at("docs/final.md"), "# Final\n");
  ASSERT_EQ(watch("main", {"notas.md", "docs/informe.md"}), (Paths{"notas.md", "docs/informe.md"}));
  ASSERT_EQ(watch("chat-9", {"resumen.md", "docs/final.md"}), (Paths{"resumen.md", "docs/final.md"}));
  write_file(at("notas.md"), "# Notas\n\nCambiadas.\n");
  EXPECT_TRUE(heard_.wait_for({"main", "chat-1", "notas.md"}));

  // The next list replaces the last: the report goes unheard.
  ASSERT_EQ(watch("main", {"otras.md"}), Paths{"otras.md"});
  write_file(at("docs/informe.md"), "# Informe\n\nCambiado.\n");
  write_file(at("resumen.md"), "# Resumen\n\nCambiado.\n");
  EXPECT_TRUE(heard_.wait_for({"chat-9", "chat-1", "resumen.md"}));

  // The window closed: its files go unheard.
  watches_.forget("main");
  write_file(at("otras.md"), "# Otras\n\nCambiadas.\n");
  write_file(at("docs/final.md"), "# Final\n\nCambiado.\n");
  EXPECT_TRUE(heard_.wait_for({"chat-9", "chat-1", "docs/final.md"}));
  EXPECT_EQ(heard_.all(), (std::set<Heard::Entry>{{"main", "chat-1", "notas.md"},
                                                  {"chat-9", "chat-1", "resumen.md"},
                                                  {"chat-9", "chat-1", "docs/final.md"}}));
}

}  // namespace
}  // namespace kavro::chat_preview
