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
#include <functional>
#include <string>
#include <string_view>

namespace kavro::common {

// Why a state file was not written; each store turns it into its own error text.
enum class StateFileError {
  name_invalid,        // the name is not a plain "*.json" name
  pending_failed,      // the pending file cannot be created
  sync_failed,         // the bytes cannot be written to the pending file or synced
  rename_failed,       // the pending file cannot be renamed over the ".json" file
  folder_sync_failed,  // the folder cannot be synced after the rename
  folder_unavailable,  // the folder cannot be opened as a folder (missing, or a link)
  pending_rejected,    // the caller's check refused the created pending file
  pending_blocked,     // a folder with content stands under the pending name (the next start moves it aside)
};

// The code of each failure: "STATE_FILE_NAME_INVALID", "STATE_FILE_PENDING_FAILED",
// "STATE_FILE_SYNC_FAILED", "STATE_FILE_RENAME_FAILED", "STATE_FILE_FOLDER_SYNC_FAILED",
// "STATE_FILE_FOLDER_UNAVAILABLE", "STATE_FILE_PENDING_REJECTED", "STATE_FILE_PENDING_BLOCKED".
std::string_view state_file_error_code(StateFileError error);

// What a store tells the person when its save meets `pending_blocked`: its own failure sentence
// followed by what stands in the way, "No se pudo guardar historial: una carpeta ocupa
// gateway-r7.pending; se apartará al reiniciar" for `file_name` "gateway-r7.json".
std::string pending_blocked_text(std::string_view failure, std::string_view file_name);

// The sibling pending name of a state file name: "agent-r7.json" -> "agent-r7.pending".
// Fails with `name_invalid` unless `file_name` is a plain file name (no separator,
// not "." or "..") ending in ".json" with something before it.
std::expected<std::string, StateFileError> state_file_pending_name(std::string_view file_name);

// What clearing a pending name found there, and where it went.
struct PendingLeftover {
  enum class Outcome {
    none,         // nothing stood under the name
    removed,      // a regular file or an empty folder, removed
    moved_aside,  // anything else, renamed to `moved_to` in the same folder
  };
  Outcome outcome = Outcome::none;
  std::string moved_to;  // a plain name: the pending name, ".leftover-" and the time in milliseconds
};

// Clears the pending name `pending_name` inside the open folder `dir_fd` at start, of whatever a
// save cut short (or another program) left there, so that the next save can create its pending
// file: a regular file or an empty folder is removed; anything else (a folder with content, a
// symbolic link, a pipe, a socket, a device) is renamed aside in the same folder under a name
// that says it is a leftover ("gateway-r7.pending.leftover-1767000000000", "-2"… when taken),
// never replacing anything. No link is followed and nothing below a folder is touched. Fails
// with `pending_failed` when the name cannot be cleared.
std::expected<PendingLeftover, StateFileError> clear_pending_leftover(int dir_fd, std::string_view pending_name);

// Writes `bytes` as the whole new content of `file_name` inside the open folder `dir_fd`.
// Every name is resolved relative to `dir_fd` and never through a symbolic link. What stands
// under the pending name is cleared first when nothing of value can be in it: a file, a link, a
// pipe (the name alone goes) or an empty folder. A folder with content is not the save's to
// move while the program runs (another program may be using it): the save fails with
// `pending_blocked`, and the next start moves the folder aside. On any failure the pending file is removed and the ".json" file is left as it
// was, except after a successful rename whose folder sync fails (`folder_sync_failed`: the new
// content is in place).
std::expected<void, StateFileError> write_state_file_atomically(int dir_fd,
                                                             std::string_view file_name,
                                                             std::string_view bytes);

// The same write through a pending file that the caller names (`pending_name`, a plain name in
// the same folder), for a store whose pending files carry a name unique to each save: that
// file is created new, so the save fails with `pending_failed` when anything stands under the
// name already, and nothing standing there is replaced or removed. `check_pending`, when given,
// is asked about the created file's descriptor before a byte is written; when it answers false
// the save fails with `pending_rejected`. On any failure after the creation the pending file is
// removed and `file_name` is left as it was (`folder_sync_failed` as above).
std::expected<void, StateFileError> write_state_file_through(int dir_fd, std::string_view pending_name,
                                                           std::string_view file_name, std::string_view bytes,
                                                           const std::function<bool(int fd)>& check_pending = {});

// The same, for a folder given by path. The folder is opened as a directory without
// following a final symbolic link (`folder_unavailable` when that fails).
std::expected<void, StateFileError> write_state_file_atomically(const std::filesystem::path& folder,
                                                             std::string_view file_name,
                                                             std::string_view bytes);

// Clears the pending name of `file_name` inside the folder `folder` (opened without following a
// final link) at start, as clear_pending_leftover does. Returns what it found and where it went
// (`none` also when the folder cannot be opened or the name cannot be cleared: the saves then
// fail as when their pending file cannot be created).
PendingLeftover remove_stale_pending_file(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace kavro::common
