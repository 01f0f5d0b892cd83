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
#include <set>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "common/guarded.hpp"
#include "vertex/connection/folded_chats.hpp"
#include "vertex/connection/store_change.hpp"
#include "vertex/connection/store_data.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kStateBusyText = "Estado ocupado";
inline constexpr std::string_view kHistoryUnreadableNotice =
    "Historial ilegible: se preservó el archivo original; envío deshabilitado.";


// The history file's writer: saves are numbered as their text is serialised (under the store's
// lock) and written one at a time in that order; a text older than the one already written is
// not written again. `saved` hears of each text written, with its number and the caller that has
// the saved store in its answer, or reads it once answered (empty for none), after `writing` is left (the store's lock may
// still be held): it is set once at set-up, before any save, and only read afterwards.
struct HistoryWriter {
  std::uint64_t serialised = 0;  // guarded by the store's lock
  // What the latest saves changed, by their numbers, oldest first: what a window that read the
  // store at an earlier number reads again (see store_changes.hpp). Guarded by the store's lock.
  std::deque<std::pair<std::uint64_t, StoreChange>> recent;
  std::mutex writing;            // taken last, never held while the store's lock is taken
  std::uint64_t written = 0;     // guarded by `writing`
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
