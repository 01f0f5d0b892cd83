#pragma once
// VertexState: the managed state of the conversation store, one mutex around everything below.
// The commands that find the lock poisoned answer "Estado ocupado".
//
// Lock order: this lock is always the outermost; no other lock is held when it is taken. While
// it is held a turn or command may take, in this order, the agent runtime's locks (a folder's
// operation lock, then the journal lock, then the cancel flags; see flow_control/agent_runtime.hpp),
// a turn's spoken-reply record and its recorded event lists, and last the history file's writer
// lock. It is held across the store's own save, except where a turn's finish writes the text it
// serialised under it after leaving it; never across a model, token or provider call.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "common/guarded.hpp"
#include "vertex/store/folded_chats.hpp"
#include "vertex/store/store_change.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/store/store_log.hpp"
#include "vertex/store/store_written.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kStateBusyText = "Estado ocupado";
inline constexpr std::string_view kHistoryUnreadableNotice =
    "Historial ilegible: se preservó el archivo original; envío deshabilitado.";


// One save waiting to be written, in this order: the whole store as the new base, a new change
// log holding only its header (after keeping the earlier release's file as a backup, when asked),
// the record of what the save changed appended to the log. Any part may be missing.
struct StoreWrite {
  std::uint64_t number = 0;
  std::optional<std::string> base;    // the whole store's text
  std::optional<std::string> header;  // a new log's header
  bool keep_earlier = false;          // keep the base in place as the earlier release's backup first
  std::string record;                 // a framed record, or empty
};

// Which file a change log extends: the base as found on disk.
struct StoreFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const StoreFileIdentity&) const = default;
};

// The history files' writer: saves are numbered as they are prepared (under the store's lock) and
// written one at a time strictly in that order: a save's write also writes every save prepared
// before it not written yet, as each record holds only what changed since the one before. `saved`
// hears of each save written by its own call, with its number and the caller that has the saved
// store in its answer, or reads it once answered (empty for none), after `writing` is left (the
// store's lock may still be held): it is set once at set-up, before any save, and only read
// afterwards.
// One save among the latest: its number, what it said it changed, and, when it wrote a change
// record, how many first messages of each chat it changed it kept (none: the whole store written).
struct RecentChange {
  std::uint64_t number = 0;
  StoreChange change{};
  std::optional<KeptMessages> kept{};
};

struct HistoryWriter {
  std::uint64_t serialised = 0;  // guarded by the store's lock
  // What the latest saves changed, oldest first: what a window that read the store at an earlier
  // number reads again (see store_changes.hpp). Guarded by the store's lock.
  std::deque<RecentChange> recent;
  // Guarded by the store's lock: what the files will hold once every save prepared is written.
  std::unique_ptr<WrittenStore> planned;  // null: the next save writes the whole store
  std::uint64_t planned_base = 0;         // the base's bytes
  std::uint64_t planned_log = 0;          // the log's bytes; 0 when none extends the base yet
  std::optional<StoreLogBase> loaded_base;  // the base read at load, for the first log's header
  bool earlier_release = false;           // that base had no log beside it: kept as a backup

  std::mutex writing;            // taken last, never held while the store's lock is taken
  std::uint64_t written = 0;     // guarded by `writing`
  std::deque<StoreWrite> waiting;  // guarded by `writing`: prepared, not written yet
  // Guarded by `writing`: a write failed; the saves waiting were dropped and the next save writes
  // the whole store.
  bool broken = false;
  std::optional<StoreFileIdentity> base_on_disk;  // guarded by `writing`
  std::uint64_t log_on_disk = 0;                  // guarded by `writing`: bytes of the log that extends it
  // Tests: told of each step of a write ("base", "log", "append", "append-half", "appended"),
  // before it is taken. Set before any save.
  std::function<void(std::string_view step)> step;
  std::function<void(std::uint64_t number, const std::string& answered)> saved;
};

// A file this run's export wrote: its size and digest as read back after the write, and how many
// conversations it holds.
struct ExportedFile {
  std::uint64_t bytes = 0;
  std::string sha256;
  std::uint64_t conversations = 0;
};

struct VertexStore {
  Data data;
  std::filesystem::path folder;                  // the private folder, where gateway-r7.json lives
  std::set<std::string> authorised_schedules;    // schedule ids, in memory only
  // The exact paths this run's exports wrote, in memory only: the only paths the export's
  // "show in its folder" hands to the file manager.
  std::map<std::string, ExportedFile> exported;
  std::map<std::string, common::CancelFlag> running;     // chat id → the running turn's cancel flag
  bool history_unreadable = false;               // set at load; nothing clears it during the run
  // Bytes of the file read at load, then of the last text saved: what the next save reserves, so
  // that a long history's text is not copied over and over while it grows. Kept up to date by
  // the save, which only reads the rest of the store.
  mutable std::size_t text_size_hint = 0;
  std::shared_ptr<HistoryWriter> writer = std::make_shared<HistoryWriter>();
  // The chats' texts folded for search, brought in step by each search; never stored.
  FoldedChats folded;
};

using VertexState = common::Guarded<VertexStore>;

}  // namespace kavro::vertex
