#pragma once
// The files that each window's side panel shows, watched on disk so that a shown tab hears of a
// change of its file while it stays shown. A window names the files of one chat at a time; each
// list it sends replaces its last, and an empty one ends its watches.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "flow_control/agent_runtime.hpp"
#include "platform/file_monitor/file_monitor.hpp"

namespace kavro::chat_preview {

// The application event a window hears when a file it watches changed: {chat, path}.
inline constexpr std::string_view kFileChangedEvent = "kavro-file-changed";
// How many files a window may watch at once (the panel shows two at most).
inline constexpr std::size_t kMostWatchedFiles = 16;
inline constexpr std::string_view kTooManyWatched = "Demasiados archivos vigilados";

class PreviewWatches {
 public:
  // How a window hears that the file `path` of chat `chat` changed; called on the monitor's thread.
  using Tell = std::function<void(const std::string& chat, const std::string& path)>;

  explicit PreviewWatches(platform::ChangePacing pacing = {});
  ~PreviewWatches();
  PreviewWatches(const PreviewWatches&) = delete;
  PreviewWatches& operator=(const PreviewWatches&) = delete;

  // Window `window` now watches exactly the files `paths` of chat `chat`, each a path relative to
  // the chat's live folder checked as a preview checks it (previewable_path: no link on the way,
  // inside the folder) and held by its folder, itself proved inside the live folder once open. A
  // path refused, or one whose folder cannot be watched, is left unwatched; without a live folder
  // none is watched. Answers the paths watched, in the order given, each once. Errors (the window
  // then watches nothing): "Demasiados archivos vigilados" for more than kMostWatchedFiles paths,
  // the journal's own refusals ("Estado ocupado", the illegible text), "FILE_MONITOR_UNAVAILABLE".
  // Takes the journal lock, then this state's lock; never both.
  std::expected<std::vector<std::string>, std::string> watch(flow_control::AgentRuntime& runtime,
                                                             const std::string& window, const std::string& chat,
                                                             const std::vector<std::string>& paths, Tell tell);
  // Ends the window's watches (its window closed).
  void forget(const std::string& window);

 private:
  struct Watched {
    std::string path;
    platform::WatchId id = 0;
  };
  struct WindowWatches {
    std::string chat;
    std::vector<Watched> files;
    Tell tell;
  };

  void told(const std::vector<platform::WatchId>& changed);
  // With `mutex_` held: the window's watches ended and its entry removed.
  void end_window(const std::string& window);

  platform::ChangePacing pacing_;
  // Guards `monitor_` and `windows_`. The monitor's own lock is taken under it (watch, unwatch);
  // the monitor's thread takes it only after letting its own go, and `tell` runs without it.
  std::mutex mutex_;
  std::unique_ptr<platform::FileMonitor> monitor_;  // started for the first watch
  std::map<std::string, WindowWatches, std::less<>> windows_;
};

}  // namespace kavro::chat_preview
