#pragma once
// The desktop's file monitor (inotify): single entries of folders watched for changes on disk,
// told in paced batches (change_batch.hpp) on the monitor's own thread. A folder is watched once
// however many of its entries are; an entry is matched by its name in that folder.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_monitor/change_batch.hpp"

namespace kavro::platform {

inline constexpr std::string_view kFileMonitorUnavailable = "FILE_MONITOR_UNAVAILABLE";
inline constexpr std::string_view kFileMonitorNameDenied = "FILE_MONITOR_NAME_DENIED";

class FileMonitor {
 public:
  // Called on the monitor's thread with the watches whose entries changed, in ascending order. It
  // must neither wait for the monitor's owner nor destroy the monitor; it may call watch and
  // unwatch.
  using Told = std::function<void(const std::vector<WatchId>& changed)>;

  // Starts the monitor's thread. "FILE_MONITOR_UNAVAILABLE" when the system gives no monitor.
  static std::expected<std::unique_ptr<FileMonitor>, std::string> start(Told told, ChangePacing pacing = {});
  // Ends the thread; `told` is not called afterwards.
  ~FileMonitor();
  FileMonitor(const FileMonitor&) = delete;
  FileMonitor& operator=(const FileMonitor&) = delete;

  // Watches the entry `name` of the folder open as `folder`: the folder that very descriptor holds,
  // not what its path names later. The watch is told when the entry is written, created, replaced
  // or renamed into place, renamed away, removed or has its attributes changed, and when the folder
  // itself is removed or moved (the entry is then no longer where it was). The descriptor stays
  // the caller's. Errors: "FILE_MONITOR_NAME_DENIED" (an empty name, ".", "..", or one holding '/'
  // or NUL), "FILE_MONITOR_UNAVAILABLE" (not a folder, or the system's limit of watches reached).
  std::expected<WatchId, std::string> watch(int folder, std::string_view name);
  // Ends a watch; unknown ids are ignored. Only a batch already being told may still name it.
  void unwatch(WatchId id);

 private:
  struct Impl;
  explicit FileMonitor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::platform
