#pragma once
// The conversation store's commands: the snapshot the interface reads the chats from, the
// management actions and the cancel of running turns.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/wall_clock.hpp"
#include "records/written.hpp"
#include "vertex/store/store_changes.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

// The whole store in its stored JSON text (every conversation, whatever `retain` says), keys in
// declared order as in the file. Errors: "Estado ocupado", the unreadable notice. Written
// straight from the store under its lock, into a buffer of about the last text's size.
std::expected<records::Written<Data>, std::string> vertex_snapshot(VertexState& state);

// Removes what a chat deleted for good left beside the store (its media, reports, attachment
// references, journal entries): called under the store's lock once the store without those
// chats is saved. Must not take the store's lock.
using ChatFilesPurge = std::function<void(const std::vector<std::string>& ids)>;

// One action of `vertex_manage`, as the window asks for it.
struct ManageRequest {
  std::string_view action{};
  std::string_view id{};
  std::string_view value{};
  // The interface's language: a continuation ("fork") is named in it (continuation_mark).
  std::optional<std::string_view> locale{};
  // "retain" off while the history is kept and holds chats takes them off the disk at the save:
  // it is refused with kRetainUnconfirmed unless the person agreed to it.
  bool discard_confirmed = false;
  // The save whose store the window holds: the answer gives what changed after it (none: all).
  std::optional<std::uint64_t> since{};
  // The chats whose messages the window holds or asks for; every other chat comes as a row.
  ReadScope scope{};
};

// Applies one action to the store, records it in the activity log, saves, and answers what changed
// after `request.since` (store_changes.hpp). Actions: "new", "select", "delete", "rename",
// "project", "model", "thinking", "kind", "pin", "archive", "trash", "untrash", "purge", "empty",
// "fork", "feedback", "retain", "disconnect". "delete", "purge" and "empty" delete for good: their
// chats' files go through `purge_files` after the save, and a kill on the way is finished at the
// next start. "trash" of a chat whose turn runs is refused with kTrashBusy.
// A refused action, or a failed save, leaves the store exactly as it was (the save's text is
// answered); what an action may touch is kept for that, not a copy of the whole store. Actions
// that rewrite a chat wait for that chat's running turn; "retain" and "disconnect" wait for every
// turn; "new", "select", "pin" and "feedback" never wait. The save is told to the store's writer
// as answered to `caller`.
std::expected<StoreChanges, std::string> vertex_manage(VertexState& state, const common::WallClock& clock,
                                                      const ManageRequest& request, std::string_view caller = {},
                                                      const ChatFilesPurge& purge_files = {});

// The refusal of "retain" off without the person's confirmation: nothing changed.
inline constexpr std::string_view kRetainUnconfirmed =
    "Confirma antes de dejar de guardar el historial: sus chats se borrarían de este equipo.";

// At start, before any command: finishes a delete for good that a kill cut short (the files of
// the chats the store no longer holds go), then deletes for good the chats kept 30 days in the
// Papelera. Nothing happens while the store is unreadable; a failed save leaves them there.
void vertex_trash_start_sweep(VertexState& state, const common::WallClock& clock, const ChatFilesPurge& purge_files);
// The same on the store whose lock the caller holds (the start's read of the store).
void vertex_trash_start_sweep(VertexStore& store, const common::WallClock& clock, const ChatFilesPurge& purge_files);

// Raises the dictation cancel flag (when there is one) first, then the cancel flag of chat `id`'s
// running turn, or of every running turn when `id` is absent. Saves nothing. Error: "Estado
// ocupado".
std::expected<void, std::string> vertex_cancel(VertexState& state, std::atomic<bool>* dictation_cancel,
                                               const std::optional<std::string>& id);

// What a continuation's name ends in, after the first 100 characters of its source's name: in
// the language of the interface's `locale` (" · continuation" for "en", " · continuação" for
// "pt-BR"), else " · continuación". A stored name is never renamed.
inline constexpr std::string_view kContinuationMark = " · continuación";
std::string_view continuation_mark(std::optional<std::string_view> locale);

// Appends the continuation of conversation `source_id` as `new_id`: its user and assistant
// messages up to position `index`, copied as context without authority, named after the source
// with `mark`, and selects it. Changes nothing when it fails.
std::expected<void, std::string> copy_conversation_context(Data& data, std::string_view source_id,
                                                           std::string_view new_id, std::uint64_t index,
                                                           std::string_view mark = kContinuationMark);

// `message` when it is an object whose `role` is "assistant"; else null.
const nlohmann::json* json_message_if_assistant(const nlohmann::json* message);

}  // namespace kavro::vertex
