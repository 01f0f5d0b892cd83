#pragma once
// The conversation store on disk: loading at start-up (with the move from the previous revision
// and place), the whole-file save after each change, and the activity log's append.
//
// Files in the private folder: gateway-r7.json (the store), gateway-r7.pending (a save in
// progress). Read only while gateway-r7.json is missing: gateway-r7.json in the folder above a
// folder named "private-r8", else gateway-r6.json; neither is ever written, moved or removed.
// A file that exists but cannot be accepted (unreadable, not a regular file, over the size
// limit, refused by the reading rules, another version or identity) is left untouched, the store
// starts from its defaults and every save is refused with the unreadable notice for the rest of
// the run.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vertex/connection/configured_identity.hpp"
#include "vertex/connection/vertex_state.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kStoreFileName = "gateway-r7.json";
inline constexpr std::uint64_t kStoreSizeLimit = 536'870'912;  // bytes, read and written
inline constexpr std::size_t kActivityLimit = 1'000;

// Builds the store of a start from the private folder `root`. Never fails.
VertexStore load_vertex_store(const std::filesystem::path& root, const ConfiguredIdentity& identity,
                              std::uint64_t size_limit = kStoreSizeLimit);
// The same, as the managed state set-up registers.
std::shared_ptr<VertexState> gateway_history_load(const std::filesystem::path& root,
                                                  const ConfiguredIdentity& identity);

// Writes the whole store (the caller holds the lock); the store in memory is not changed.
// Errors, exactly: the unreadable notice, "No se pudo crear almacenamiento local", "Error al
// serializar historial", "Historial lleno: exporta y elimina conversaciones antes de enviar.",
// "No se pudo guardar historial" (with what stands in the way when a folder holds the pending
// name: "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al
// reiniciar"), "No se pudo confirmar historial".
// `change` says what changed since the last save (everything when not said).
std::expected<void, std::string> vertex_history_save(const VertexStore& store, const StoreChange& change = StoreChange::all(),
                                                     std::uint64_t size_limit = kStoreSizeLimit);

// The bytes to set aside for the whole store's text: a little more than the last text read or
// saved, so that a long history's text is written into one buffer, not copied while it grows.
std::size_t store_text_reserve(const VertexStore& store);

// A save in two steps, so that a turn's finish leaves the store's lock before the file is written:
// the text, serialised under the lock, then written without it. Written in the order serialised; a
// text older than one already written counts as saved (the newer one holds its changes).
struct PendingHistorySave {
  std::shared_ptr<HistoryWriter> writer;
  std::filesystem::path folder;
  std::string text;
  std::uint64_t number = 0;
  StoreChange change;    // what this save changed
  std::string answered;  // the caller whose answer holds this store, if any (see HistoryWriter)
};
// The caller holds the lock. The same errors as `vertex_history_save` before the write.
// The save's number and `change` are recorded among the writer's recent changes.
std::expected<PendingHistorySave, std::string> history_save_prepare(const VertexStore& store,
                                                                    const StoreChange& change = StoreChange::all(),
                                                                    std::uint64_t size_limit = kStoreSizeLimit);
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
