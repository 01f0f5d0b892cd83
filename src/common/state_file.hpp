#pragma once
// The one atomic write of a state file, used by every store that keeps one.
//
// The whole serialised record goes to a sibling file whose name ends in ".pending" in place
// of ".json" ("agent-r7.json" is written through "agent-r7.pending"); that file is synced,
// renamed over the ".json" file, and the folder is synced, so a crash leaves either the old
// or the new file whole. State files are created with mode 0600.
//
// One writer per state file at a time: each store calls this under its own state lock.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavro::common {

// The sibling pending name of a state file name: "agent-r7.json" -> "agent-r7.pending".
// Fails with "STATE_FILE_NAME_INVALID" unless `file_name` is a plain file name (no separator,
// not "." or "..") ending in ".json" with something before it.
std::expected<std::string, std::string> state_file_pending_name(std::string_view file_name);

// Writes `bytes` as the whole new content of `file_name` inside the open folder `dir_fd`.
// Every name is resolved relative to `dir_fd` and never through a symbolic link. A stale
// pending file (left by a crash) is replaced; on any failure the pending file is removed and
// the ".json" file is left as it was, except after a successful rename whose folder sync
// fails. Errors:
//   "STATE_FILE_NAME_INVALID"      the name is not a plain "*.json" name
//   "STATE_FILE_PENDING_FAILED"    the pending file cannot be created, written or synced
//   "STATE_FILE_RENAME_FAILED"     the pending file cannot be renamed over the ".json" file
//   "STATE_FILE_FOLDER_SYNC_FAILED" the folder cannot be synced after the rename
std::expected<void, std::string> write_state_file_atomically(int dir_fd,
                                                             std::string_view file_name,
                                                             std::string_view bytes);

// The same, for a folder given by path. The folder is opened as a directory without
// following a final symbolic link ("STATE_FILE_FOLDER_UNAVAILABLE" when that fails).
std::expected<void, std::string> write_state_file_atomically(const std::filesystem::path& folder,
                                                             std::string_view file_name,
                                                             std::string_view bytes);

}  // namespace kavro::common
