#include "chat_preview/preview_watches.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "chat_preview/chat_file_preview.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::chat_preview {
namespace {

// A file to watch: its folder held open and proved inside the live folder, and its name there.
struct HeldFile {
  std::string path;  // as the window gave it
  common::UniqueFd folder;
  std::string name;
};

// The live folder of the chat, read under the journal lock; none without a live grant.
std::expected<std::optional<std::string>, std::string> live_folder(flow_control::AgentRuntime& runtime,
                                                                   std::string_view chat) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(flow_control::agent_journal_usable(state));
  const flow_control::LiveGrant* grant = flow_control::agent_live_grant(*state, chat);
  if (!grant) return std::optional<std::string>();
  return std::optional<std::string>(grant->root.string());
}

// The file `path` of the live folder `root` as a preview reaches it, its folder opened without
// following a link and checked where it really lies; none when any check refuses it.
std::optional<HeldFile> held_file(const std::string& root, const std::string& path) {
  auto file = previewable_path(root, path);
  if (!file) return std::nullopt;
  const std::filesystem::path resolved(file->resolved);
  common::UniqueFd folder(
      ::open(resolved.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!folder.valid() || !private_storage::verify_handle_within_scope(folder.get(), root)) return std::nullopt;
  std::string name = resolved.filename().string();
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return HeldFile{path, std::move(folder), std::move(name)};
}

}  // namespace

PreviewWatches::PreviewWatches(platform::ChangePacing pacing) : pacing_(pacing) {}

PreviewWatches::~PreviewWatches() {
  std::unique_ptr<platform::FileMonitor> monitor;
  {
    std::lock_guard lock(mutex_);
    monitor = std::move(monitor_);
  }
  // Its thread may be waiting for this state's lock to tell a change: it is let go first.
  monitor.reset();
}

std::expected<std::vector<std::string>, std::string> PreviewWatches::watch(flow_control::AgentRuntime& runtime,
                                                                           const std::string& window,
                                                                           const std::string& chat,
                                                                           const std::vector<std::string>& paths,
                                                                           Tell tell) {
  std::vector<HeldFile> held;
  auto checked = [&]() -> std::expected<void, std::string> {
    if (paths.size() > kMostWatchedFiles) return common::fail(kTooManyWatched);
    if (paths.empty()) return {};
    const auto root = KAVRO_TRY(live_folder(runtime, chat));
    if (!root) return {};
    for (const std::string& path : paths) {
      if (std::ranges::any_of(held, [&](const HeldFile& file) { return file.path == path; })) continue;
      if (auto file = held_file(*root, path)) held.push_back(std::move(*file));
    }
    return {};
  }();

  std::lock_guard lock(mutex_);
  if (!checked || held.empty()) {
    end_window(window);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::vector<std::string>();
  }
  if (!monitor_) {
    auto started = platform::FileMonitor::start(
        [this](const std::vector<platform::WatchId>& changed) { told(changed); }, pacing_);
    if (!started) {
      end_window(window);
      return std::unexpected(std::move(started.error()));
    }
    monitor_ = std::move(*started);
  }
  // The new watches are made before the last ones end: a folder both name keeps its watch.
  WindowWatches watches{chat, {}, std::move(tell)};
  std::vector<std::string> watched;
  for (const HeldFile& file : held) {
    const auto id = monitor_->watch(file.folder.get(), file.name);
    if (!id) continue;
    watches.files.push_back(Watched{file.path, *id});
    watched.push_back(file.path);
  }
  end_window(window);
  if (!watches.files.empty()) windows_.emplace(window, std::move(watches));
  return watched;
}

void PreviewWatches::forget(const std::string& window) {
  std::lock_guard lock(mutex_);
  end_window(window);
}

void PreviewWatches::end_window(const std::string& window) {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return;
  for (const Watched& file : found->second.files) monitor_->unwatch(file.id);
  windows_.erase(found);
}

void PreviewWatches::told(const std::vector<platform::WatchId>& changed) {
  struct Telling {
    Tell tell;
    std::string chat;
    std::string path;
  };
  std::vector<Telling> tellings;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [window, watches] : windows_) {
      for (const Watched& file : watches.files) {
        if (std::ranges::binary_search(changed, file.id)) tellings.push_back({watches.tell, watches.chat, file.path});
      }
    }
  }
  for (const Telling& telling : tellings) {
    if (telling.tell) telling.tell(telling.chat, telling.path);
  }
}

}  // namespace kavro::chat_preview
