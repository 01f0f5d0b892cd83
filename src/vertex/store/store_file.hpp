#pragma once
// The conversation store on disk: loading at start-up (with the move from the previous revision
// and place), the save after each change, and the activity log's append.
//
// Files in the private folder: gateway-r7.json (the base: the whole store, written through
// gateway-r7.pending), gateway-r7.changes (the change log that extends it: what each save since
// changed, appended and synced before the save answers; see store_log.hpp and store_written.hpp).
// A save appends one record; once the log has grown past the base, the next save writes the whole
// store as the new base, then a new log holding only the header that names it, so that a kill
// between the two leaves a log naming another base, which loading ignores (the base holds it).
// A base with no log beside it was written by an earlier release: before the first log names it,
// it is kept as a backup under migration-backups (gateway-r7.json-earlier-<digest>.json), and it
// is read as it is. Read only while gateway-r7.json is missing: gateway-r7.json in the folder above
// a folder named "private-r8", else gateway-r6.json; neither is ever written, moved or removed (the
// first save then writes the whole store here).
// A file that exists but cannot be accepted (unreadable, not a regular file, refused by the
// reading rules, another version or identity, a damaged log record before the last one) is left
// untouched, the store starts from its defaults and every save is refused with the unreadable
// notice for the rest of the run. The size of the store is limited by the disk alone.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vertex/store/store_identity.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kStoreFileName = "gateway-r7.json";
// No limit of its own: the disk's. Tests give a smaller one to the base read and written whole.
inline constexpr std::uint64_t kStoreSizeLimit = std::numeric_limits<std::int64_t>::max();
inline constexpr std::size_t kActivityLimit = 1'000;

// Builds the store of a start from the private folder `root`. Never fails.
VertexStore load_vertex_store(const std::filesystem::path& root, const ConfiguredIdentity& identity,
                              std::uint64_t size_limit = kStoreSizeLimit);
// The same, as the managed state set-up registers.
std::shared_ptr<VertexState> gateway_history_load(const std::filesystem::path& root,
                                                  const ConfiguredIdentity& identity);

// The store as a start would read it from the private folder `root` (the base with its log
// replayed, no status repaired, no identity checked); fails when nothing is there or it cannot be
// read.
std::expected<Data, std::string> read_stored_store(const std::filesystem::path& root);

// What the move of an earlier release's folder merges into, for the state file `file` of the
// private folder `root`: for gateway-r7.json with a change log beside it, the store's text as a
// start reads it (the base with the log replayed), so that the merge keeps every logged change;
// none for a base alone or any other file (its bytes say it all). Fails as read_stored_store does.
std::expected<std::optional<std::string>, std::string> stored_state_text(const std::filesystem::path& root,
                                                                         std::string_view file);

// How a save is written: as the store's rule has it (the changes appended to the log, the whole
// store once the log has grown past it), or appended whatever the log's size, for a run of saves
// that ends with one written as the rule has it (an import's batches, so that a history brought
// in is written whole once, not again at every other batch).
enum class SaveForm { as_needed, appended };

// Saves the store (the caller holds the lock); the store in memory is not changed.
// Errors, exactly: the unreadable notice, "No se pudo crear almacenamiento local", "Error al
// serializar historial", "Historial lleno: exporta y elimina conversaciones antes de enviar.",
// "No se pudo guardar historial" (with what stands in the way when a folder holds the pending
// name: "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al
// reiniciar"), "No se pudo confirmar historial".
// `change` says what changed since the last save (everything when not said).
std::expected<void, std::string> vertex_history_save(const VertexStore& store, const StoreChange& change = StoreChange::all(),
                                                     std::uint64_t size_limit = kStoreSizeLimit,
                                                     SaveForm form = SaveForm::as_needed);

// Whether the next save written as needed writes the whole store: the change log has grown past
// the base it extends (after saves appended whatever its size). The caller holds the lock.
bool history_fold_due(const VertexStore& store);

// The bytes to set aside for the whole store's text: a little more than the last text read or
// saved, so that a long history's text is written into one buffer, not copied while it grows.
std::size_t store_text_reserve(const VertexStore& store);

// A save in two steps, so that a turn's finish leaves the store's lock before the file is written:
// what changed (or the whole text), taken under the lock, then written without it. Saves are
// written strictly in the order prepared: writing one writes those before it still waiting; a save
// written by a later one's write counts as saved. A save dropped because one before it failed
// fails too; the next save then writes the whole store.
struct PendingHistorySave {
  std::shared_ptr<HistoryWriter> writer;
  std::filesystem::path folder;
  std::uint64_t number = 0;
  StoreChange change;    // what this save changed
  std::string answered;  // the caller whose answer holds this store, if any (see HistoryWriter)
};
// The caller holds the lock. The same errors as `vertex_history_save` before the write.
// The save's number and `change` are recorded among the writer's recent changes.
std::expected<PendingHistorySave, std::string> history_save_prepare(const VertexStore& store,
                                                                    const StoreChange& change = StoreChange::all(),
                                                                    std::uint64_t size_limit = kStoreSizeLimit,
                                                                    SaveForm form = SaveForm::as_needed);
// With or without the lock. The same errors as `vertex_history_save` from the write on.
std::expected<void, std::string> history_save_write(const PendingHistorySave& save);

// The unreadable notice while the mark is set.
std::optional<std::string> history_unreadable_notice(const VertexStore& store);

// Appends `record` to the activity log; once 1,000 records were held, drops the oldest one.
void append_activity(Data& data, JsonValue record);

// Adds the id of every schedule entry that is an object with `background` true, `status`
// "READY" and a text `id`.
void collect_ready_background_ids(std::set<std::string>& ids, const std::vector<JsonValue>& schedules);

}  // namespace kavro::vertex
