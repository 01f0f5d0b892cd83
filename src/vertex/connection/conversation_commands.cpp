/*
 * Carries out the user's actions on the conversation store: managing chats, snapshots, cancelling
 * running turns and emptying the Papelera. An action runs under the store's lock through fixed
 * stages: refusals, a backup, the change in memory, an activity record, the save, and last the
 * removal of deleted chats' files. A failure up to the save puts the backup back, so memory does
 * not run ahead of the disk. Deleted chats are noted on disk before the save, and the start sweep
 * uses that note to finish a purge that was cut short.
 */
#include "vertex/connection/conversation_commands.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "dialog_texts/dictionaries.hpp"
#include "records/feedback_vote.hpp"
#include "records/gemini_model.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/thinking_level.hpp"
#include "vertex/store/chat_kind.hpp"
#include "vertex/store/chat_purge_intent.hpp"
#include "vertex/store/chat_trash.hpp"
#include "vertex/connection/credential_refusal.hpp"
#include "vertex/connection/manage_action.hpp"
#include "vertex/connection/model_catalogue.hpp"
#include "vertex/store/store_backup.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace message_role = records::message_role;
namespace thinking_level = records::thinking_level;
namespace feedback_vote = records::feedback_vote;
namespace gemini_model = records::gemini_model;

constexpr std::string_view kWaitForTurn = "Espera o detén la respuesta antes de cambiar el historial.";
constexpr std::string_view kNoConversation = "Conversación inexistente";
constexpr std::string_view kForkIdOrLimit = "ID o límite de conversaciones inválido";
constexpr std::size_t kMaxConversationsForFork = 500;
constexpr std::size_t kCopiedTextLimit = 262'144;

// Which running turns hold an action back: none, a turn of the named chat, or a turn of any chat.
enum class Guard { none, this_chat, any };

// The text an action keeps in the store as the user typed it: a new chat's id, a name, a
// project, the request of a fork (which names the new chat).
std::optional<std::string_view> kept_text(std::string_view action, std::string_view id, std::string_view value) {
  // A new chat has no text but its id, so the id is what the credential check must see; for the
  // other kept actions it is `value`.
  if (action == manage_action::kNew) return id;
  if (action == manage_action::kRename || action == manage_action::kProject || action == manage_action::kFork) {
    return value;
  }
  return std::nullopt;
}

// Anything not listed falls to `this_chat`, so a newly added action waits for its chat's turn
// unless it is placed in another group here.
Guard guard_of(std::string_view action) {
  if (action == manage_action::kNew || action == manage_action::kSelect || action == manage_action::kPin ||
      action == manage_action::kFeedback || action == manage_action::kUntrash ||
      action == manage_action::kEmptyTrash) {
    return Guard::none;
  }
  // These two affect every chat at once, so one running turn anywhere blocks them.
  if (action == manage_action::kRetain || action == manage_action::kDisconnect) return Guard::any;
  return Guard::this_chat;
}

using common::fail;

bool is_safe_fork_id(std::string_view id) {
  // The length is in bytes, which equals characters here because only ASCII passes the test below.
  if (id.empty() || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// `value` as one JSON document; a top-level value that is not an object counts as empty.
std::optional<json> parse_object(std::string_view value) {
  json parsed = records::read_json_text_or_discarded(value);
  if (parsed.is_discarded()) return std::nullopt;
  // For example, `[]` gives an empty object, so the caller answers with the text for its first
  // missing member and not with the one for unreadable JSON.
  if (!parsed.is_object()) return json::object();
  return parsed;
}

std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  const auto found = object.find(key);
  // A negative number, a fraction or a number in quotes counts as absent; callers can use the
  // result as an index once they have checked its upper bound.
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

using records::text_member;

json fresh_metadata(std::string_view kind, std::uint64_t now) {
  return json{{"archived", false}, {"kind", kind}, {"pinned", false}, {"updated", now}, {"workspace_started", false}};
}

// The chat's marks as an object to change: created on first use; a null entry counts as an
// empty object. An entry of another kind (never written by the system) is replaced like a
// missing one.
json& metadata_entry(Data& data, const std::string& id) {
  json& entry = data.chat_metadata[id].mutable_value();
  if (entry.is_null()) {
    entry = json::object();
  } else if (!entry.is_object()) {
    entry = json{{"archived", false}, {"kind", chat_kind::kChat}, {"pinned", false}};
  }
  return entry;
}

// Both refusals come before the first write, so a bad value leaves the chat's marks and its
// `updated` time alone. Only the exact words "true" and "false" are accepted.
std::expected<void, std::string> set_mark(Data& data, std::string_view id, const char* key, std::string_view value,
                                          std::uint64_t now) {
  if (find_conversation(data, id) == nullptr) return fail(kNoConversation);
  if (value != "true" && value != "false") return fail("Preferencia inválida");
  const std::string key_id(id);
  // The defaults go in first because metadata_entry turns a null entry into an empty object, which
  // would leave the chat without a kind.
  if (!data.chat_metadata.contains(key_id)) {
    data.chat_metadata[key_id] = json{{"archived", false}, {"kind", chat_kind::kChat}, {"pinned", false}};
  }
  json& entry = metadata_entry(data, key_id);
  entry[key] = value == "true";
  entry["updated"] = now;
  return {};
}

// Reads the request, lets copy_conversation_context do the checks and the copying, then gives the
// new chat its marks. Each missing member has its own error text.
std::expected<void, std::string> fork(Data& data, std::string_view id, std::string_view value, std::uint64_t now,
                                      std::string_view mark) {
  const auto request = parse_object(value);
  if (!request) return fail("Continuación inválida");
  const std::string* new_id = text_member(*request, "new_id");
  if (new_id == nullptr) return fail("ID de continuación requerido");
  const auto index = unsigned_member(*request, "index");
  if (!index) return fail("Mensaje de origen requerido");
  // The new chat takes over the source's kind; a source without an entry, or with no text under
  // "kind", counts as an ordinary chat.
  std::string kind(chat_kind::kChat);
  if (auto found = data.chat_metadata.find(std::string(id)); found != data.chat_metadata.end()) {
    if (const std::string* source_kind = text_member(*found->second, "kind")) kind = *source_kind;
  }
  // The copy comes before the marks, so a refused fork leaves no metadata entry for a chat that
  // does not exist.
  if (auto copied = copy_conversation_context(data, id, *new_id, *index, mark); !copied) return copied;
  // Pinned and archived start as false whatever the source has; only the kind is inherited.
  data.chat_metadata[*new_id] = fresh_metadata(kind, now);
  return {};
}

// Sets, replaces or clears the vote on one assistant message. The request is checked in full
// before the chat is looked up.
std::expected<void, std::string> feedback(Data& data, std::string_view id, std::string_view value, std::uint64_t now) {
  const auto request = parse_object(value);
  if (!request) return fail("Valoración inválida");
  const auto index = unsigned_member(*request, "index");
  if (!index) return fail("Mensaje requerido");
  const std::string* vote = text_member(*request, "vote");
  if (vote == nullptr) return fail("Valoración requerida");
  if (*vote != feedback_vote::kUp && *vote != feedback_vote::kDown && *vote != feedback_vote::kNone) {
    return fail("Valoración inválida");
  }
  Conversation* conversation = find_conversation(data, id);
  // The bound is tested before the index is narrowed to size_t. In a chat of three messages, index
  // 2 is the last valid one and index 3 gives null.
  const json* message = conversation != nullptr && *index < conversation->messages.size()
                            ? &*conversation->messages[static_cast<std::size_t>(*index)]
                            : nullptr;
  // Covers a missing chat, an index past the end and a message that is not the assistant's. Past
  // this line `conversation` cannot be null.
  if (json_message_if_assistant(message) == nullptr) return fail("Respuesta inexistente");
  json& target = conversation->messages.edit(static_cast<std::size_t>(*index)).mutable_value();
  // Withdrawing a vote writes null over the old one and keeps the member.
  target["feedback"] = *vote == feedback_vote::kNone
                           ? json(nullptr)
                           : json{{"at", now}, {"scope", "LOCAL_ONLY_NOT_PROVIDER_TRAINING"}, {"vote", *vote}};
  return {};
}

// Changes the data in memory only; vertex_manage does the backup, the log and the saving. Branches
// compare the action with the known names in turn, and an unknown one falls through to the refusal
// at the end.
std::expected<void, std::string> apply(Data& data, std::string_view action, std::string_view id,
                                       std::string_view value, std::uint64_t now, std::string_view mark) {
  const std::string key_id(id);
  if (action == manage_action::kNew) {
    // An id already in use is refused, because lookups by id could not tell two such chats apart.
    // The limit of 80 is in bytes.
    if (id.empty() || id.size() > 80 || find_conversation(data, id) != nullptr) return fail("ID inválido");
    Conversation conversation;
    conversation.id = key_id;
    conversation.name = "Nueva conversación";
    conversation.model = gemini_model::kFlashLite;
    conversation.thinking = thinking_level::kMinimal;
    data.conversations.push_back(std::move(conversation));
    data.chat_metadata[key_id] = fresh_metadata(chat_kind::kChat, now);
    data.selected = key_id;
    return {};
  }
  if (action == manage_action::kSelect) {
    if (find_conversation(data, id) == nullptr) return fail(kNoConversation);
    data.selected = key_id;
    return {};
  }
  if (action == manage_action::kDelete) {
    // An unknown id is no error here: nothing is erased, yet the action is still logged and saved.
    // Unlike a purge, this does not ask that the chat be in the Papelera.
    std::erase_if(data.conversations, [&](const Conversation& c) { return c.id == id; });
    data.chat_metadata.erase(key_id);
    // Leaves no selection pointing at a chat that is gone; no other chat is chosen in its place.
    if (data.selected == id) data.selected.clear();
    return {};
  }
  if (action == manage_action::kRename) {
    Conversation* conversation = find_conversation(data, id);
    if (conversation == nullptr) return fail(kNoConversation);
    // Trimming serves only the test for a blank name; the name is stored with its outer spaces.
    // The limit of 240 is in bytes, so accented letters use it up faster.
    if (common::trim_unicode_whitespace(value).empty() || value.size() > 240) return fail("Nombre inválido");
    conversation->name = std::string(value);
    return {};
  }
  if (action == manage_action::kProject) {
    Conversation* conversation = find_conversation(data, id);
    if (conversation == nullptr) return fail(kNoConversation);
    if (value.size() > 80) return fail("Proyecto inválido");
    // An empty value takes the chat out of its project.
    conversation->project = value.empty() ? std::nullopt : std::optional<std::string>(value);
    return {};
  }
  if (action == manage_action::kModel) {
    Conversation* conversation = find_conversation(data, id);
    if (conversation == nullptr) return fail(kNoConversation);
    // The minimal level is kept only with kFlashLite, so a switch to another model raises it to
    // low. Switching back to kFlashLite does not lower it again.
    const std::string level = conversation->thinking == thinking_level::kMinimal && value != gemini_model::kFlashLite
                                  ? std::string(thinking_level::kLow)
                                  : conversation->thinking;
    // The model and the adjusted level are checked as a pair before either is stored, so a refusal
    // leaves the old pair whole.
    if (auto checked = gemini_model_catalogue(value, level); !checked) return std::unexpected(checked.error());
    conversation->thinking = level;
    conversation->model = std::string(value);
    return {};
  }
  if (action == manage_action::kThinking) {
    Conversation* conversation = find_conversation(data, id);
    if (conversation == nullptr) return fail(kNoConversation);
    // Here the level is not adjusted: one that the catalogue refuses for the chat's present model
    // is an error.
    if (auto checked = gemini_model_catalogue(conversation->model, value); !checked) {
      return std::unexpected(checked.error());
    }
    conversation->thinking = std::string(value);
    return {};
  }
  if (action == manage_action::kKind) {
    Conversation* conversation = find_conversation(data, id);
    if (conversation == nullptr) return fail(kNoConversation);
    // The kind can change only while the chat has no messages, even if the value sent equals the
    // present kind.
    if (!conversation->messages.empty() || (value != chat_kind::kChat && value != chat_kind::kCode)) {
      return fail("Elige Chat o Código antes del primer mensaje; inicia un chat nuevo para cambiar");
    }
    if (!data.chat_metadata.contains(key_id)) {
      data.chat_metadata[key_id] = json{{"archived", false}, {"kind", chat_kind::kChat}, {"pinned", false}};
    }
    json& entry = metadata_entry(data, key_id);
    entry["kind"] = std::string(value);
    entry["updated"] = now;
    return {};
  }
  if (action == manage_action::kTrash) return move_to_trash(data, id, now);
  if (action == manage_action::kUntrash) return restore_from_trash(data, id, now);
  if (action == manage_action::kPurge) {
    if (find_conversation(data, id) == nullptr) return fail(kNoConversation);
    // Deletion for good is a second step: the chat must have been moved to the Papelera first.
    if (!in_trash(data, id)) return fail(kNotInTrash);
    remove_chats(data, {key_id});
    return {};
  }
  if (action == manage_action::kEmptyTrash) {
    remove_chats(data, trashed_chats(data));
    return {};
  }
  if (action == manage_action::kPin) return set_mark(data, id, "pinned", value, now);
  if (action == manage_action::kArchive) return set_mark(data, id, "archived", value, now);
  if (action == manage_action::kFork) return fork(data, id, value, now, mark);
  if (action == manage_action::kFeedback) return feedback(data, id, value, now);
  if (action == manage_action::kRetain) {
    // Any text but "true" means do not retain. vertex_manage applies the same test when it asks
    // for confirmation, so the two must change together.
    data.retain = value == "true";
    return {};
  }
  if (action == manage_action::kDisconnect) {
    // Withdraws what vertex_connect sets; the conversations stay in memory untouched.
    data.consent = false;
    return {};
  }
  return fail("Acción no permitida");
}

// The chats an action deletes for good, as the store holds them before it.
std::vector<std::string> chats_gone_by(const Data& data, std::string_view action, std::string_view id) {
  if (action == manage_action::kEmptyTrash) return trashed_chats(data);
  if (action == manage_action::kDelete || action == manage_action::kPurge) {
    const auto found = std::find_if(data.conversations.begin(), data.conversations.end(),
                                    [&](const Conversation& c) { return c.id == id; });
    if (found != data.conversations.end()) return {found->id};
  }
  return {};
}

// Saves the store as answered to `caller`, whose answer then holds what was saved.
std::expected<void, std::string> save_answered_to(const VertexStore& store, const StoreChange& change,
                                                  std::string_view caller) {
  // If the preparation fails, its error is returned from here and the write is not reached.
  auto save = KAVRO_TRY(history_save_prepare(store, change));
  save.answered = std::string(caller);
  return history_save_write(save);
}

// Saves the changed store (putting back `kept` when that fails). The chats `gone` for good are
// written down before the store without them is saved, and forgotten once their files are gone: a
// start after a kill on the way finishes the job (see chat_purge_intent).
std::expected<void, std::string> save_and_purge(VertexStore& store, StoreBackup kept, const StoreChange& change,
                                                const std::vector<std::string>& gone, std::string_view caller,
                                                const ChatFilesPurge& purge_files) {
  if (!gone.empty()) {
    // A purge that cannot be noted is not begun: the chats return to memory and the save is
    // skipped.
    if (auto noted = write_purge_intent(store.folder, gone); !noted) {
      std::move(kept).restore(store.data);
      return noted;
    }
  }
  if (auto saved = save_answered_to(store, change, caller); !saved) {
    std::move(kept).restore(store.data);
    // The save failed and the chats are back, so the note of their purge must not stay behind.
    if (!gone.empty()) remove_purge_intent(store.folder);
    return saved;
  }
  if (!gone.empty()) {
    // The files go only after the store without the chats has been saved; the other way round, a
    // failed save would leave chats whose files are missing. The note is removed last, so a stop
    // in between is picked up by the next start sweep.
    if (purge_files) purge_files(gone);
    remove_purge_intent(store.folder);
  }
  return {};
}

// What an action changed: the chats it named, added or removed, with the settings and the
// activity log; the schedule entries where the Papelera pauses or removes a chat's tasks. Keeping
// the history or not, and disconnecting, change what the disk holds of everything.
StoreChange change_of(std::string_view action, std::string_view id, const std::vector<std::string>& gone,
                      const std::vector<std::string>& added) {
  // Marks everything as changed, so the chat lists below are not needed for these two.
  if (action == manage_action::kRetain || action == manage_action::kDisconnect) return StoreChange::all();
  StoreChange change{.everything = false, .settings = true, .activity = true};
  change.schedules = action == manage_action::kTrash || action == manage_action::kUntrash ||
                     action == manage_action::kDelete || action == manage_action::kPurge ||
                     action == manage_action::kEmptyTrash;
  // Selecting a chat alters the store's selection and not the chat, so the chat itself is not
  // marked as changed.
  if (action != manage_action::kSelect && !id.empty()) change.chats.emplace(id);
  change.chats.insert(gone.begin(), gone.end());
  change.chats.insert(added.begin(), added.end());
  // Membership means that the set of chats changed, not merely their contents. A fork or a new
  // chat shows up through `added`, the removals through their action.
  change.membership = !added.empty() || action == manage_action::kDelete || action == manage_action::kPurge ||
                      action == manage_action::kEmptyTrash;
  return change;
}

}  // namespace

// Takes the lock and hands over to the overload below; with a poisoned lock the sweep is skipped
// silently.
void vertex_trash_start_sweep(VertexState& state, const common::WallClock& clock, const ChatFilesPurge& purge_files) {
  auto lock = state.lock();
  if (lock.poisoned()) return;
  vertex_trash_start_sweep(*lock, clock, purge_files);
}

// Works in two parts: it first finishes purges noted by an earlier run, then deletes the chats
// that have been in the Papelera too long. The caller must hold the store's lock.
void vertex_trash_start_sweep(VertexStore& store, const common::WallClock& clock, const ChatFilesPurge& purge_files) {
  // With an unreadable history, a chat's absence from the data proves nothing, and its files must
  // not be removed on that ground.
  if (store.history_unreadable) return;
  std::vector<std::string> cut_short;
  for (std::string& id : read_purge_intent(store.folder)) {
    // A noted chat that is still in the store was never saved as deleted, so it keeps its files.
    // If the note names A and B and the store holds only B, only A's files are purged.
    if (find_conversation(store.data, id) == nullptr) cut_short.push_back(std::move(id));
  }
  if (!cut_short.empty() && purge_files) purge_files(cut_short);
  // Cleared before the second part, which writes a note of its own.
  remove_purge_intent(store.folder);

  const std::uint64_t now = clock.unix_time_ms();
  const std::vector<std::string> expired = trashed_long_ago(store.data, now);
  if (expired.empty()) return;
  // Names every expired chat, so that a failed save can bring them all back.
  StoreBackup kept(store.data, expired);
  remove_chats(store.data, expired);
  // Each chat gets its own record, under the same event name as a purge by the user.
  for (const std::string& id : expired) {
    append_activity(store.data, json{{"conversation", id},
                                     {"event", manage_action::kPurge},
                                     {"selection", nullptr},
                                     {"time", now}});
  }
  // The result of the save below is dropped because a start sweep has nobody to answer; after a
  // failure the chats are back in the data.
  StoreChange change{.everything = false, .schedules = true, .activity = true, .membership = true};
  change.chats.insert(expired.begin(), expired.end());
  (void)save_and_purge(store, std::move(kept), change, expired, {}, purge_files);
}

// Serializes the store under its lock, so the text shows one consistent state and no half-applied
// action.
std::expected<records::Written<Data>, std::string> vertex_snapshot(VertexState& state) {
  auto lock = state.lock();
  if (lock.poisoned()) return std::unexpected(std::string(kStateBusyText));
  if (lock->history_unreadable) return std::unexpected(std::string(kHistoryUnreadableNotice));
  auto text = records::Written<Data>::of(lock->data, store_text_reserve(*lock));
  if (!text) return std::unexpected(std::string("Error al serializar historial"));
  return std::move(*text);
}

// The lock is held from the first check to the answer, so no turn can start or end between the
// guard and the save. The refusals come before the backup and touch nothing; from the backup on,
// each failure restores it.
std::expected<StoreChanges, std::string> vertex_manage(VertexState& state, const common::WallClock& clock,
                                                      const ManageRequest& request, std::string_view caller,
                                                      const ChatFilesPurge& purge_files) {
  const std::string_view action = request.action;
  const std::string_view id = request.id;
  const std::string_view value = request.value;
  auto lock = state.lock();
  if (lock.poisoned()) return fail(kStateBusyText);
  VertexStore& store = *lock;
  if (store.history_unreadable) return fail(kHistoryUnreadableNotice);
  // Text that would be kept is checked for credentials before it can reach the data, the log or
  // the disk.
  if (const auto text = kept_text(action, id, value)) {
    if (auto clean = refuse_credentials(*text); !clean) return std::unexpected(std::move(clean.error()));
  }
  const Guard guard = guard_of(action);
  // With a turn running in chat A, renaming A is refused and renaming B goes through, while
  // disconnecting is refused whatever id is sent.
  if ((guard == Guard::this_chat && store.running.contains(std::string(id))) ||
      (guard == Guard::any && !store.running.empty())) {
    return fail(action == manage_action::kTrash ? kTrashBusy : kWaitForTurn);
  }
  // Asks only when something would be lost: retention is on, is being turned off, and there are
  // conversations.
  if (action == manage_action::kRetain && value != "true" && store.data.retain && !store.data.conversations.empty() &&
      !request.discard_confirmed) {
    return fail(kRetainUnconfirmed);
  }
  const std::uint64_t now = clock.unix_time_ms();
  // Read now because the chats can no longer be found once apply has run.
  const std::vector<std::string> gone = chats_gone_by(store.data, action, id);
  // The backup must cover the chats to be deleted as well as the one addressed. For a delete the
  // same id can stand in the list twice.
  std::vector<std::string> named = gone;
  if (!id.empty()) named.emplace_back(id);
  StoreBackup kept(store.data, named);
  if (auto applied = apply(store.data, action, id, value, now, continuation_mark(request.locale)); !applied) {
    std::move(kept).restore(store.data);
    return std::unexpected(applied.error());
  }
  // Only a choice of model or thinking level is logged with its value; names, projects and fork
  // requests are left out of the record.
  const bool selects = action == manage_action::kModel || action == manage_action::kThinking;
  append_activity(store.data, json{{"conversation", id},
                                   {"event", action},
                                   {"selection", selects ? json(value) : json(nullptr)},
                                   {"time", now}});
  // Must come before `kept` is moved into the save, since the added chats are found by comparing
  // with the backup.
  const StoreChange change = change_of(action, id, gone, kept.added(store.data));
  if (auto saved = save_and_purge(store, std::move(kept), change, gone, caller, purge_files); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // A chat deleted takes its folded texts with it at once, not at the next search.
  if (change.membership || change.everything) store.folded.keep_only(store.data.conversations);
  // The answer holds what changed since the state the caller last knew, not the whole store.
  return store_changes_since(store, request.since, request.scope);
}

// Raises the stop flags and returns without waiting. The entries stay in `running`, so guarded
// actions remain refused until the turns are taken out of it.
std::expected<void, std::string> vertex_cancel(VertexState& state, std::atomic<bool>* dictation_cancel,
                                               const std::optional<std::string>& id) {
  // Done before the lock is taken, so dictation is cancelled even when the store answers that it
  // is busy.
  if (dictation_cancel != nullptr) dictation_cancel->exchange(true);
  auto lock = state.lock();
  if (lock.poisoned()) return fail(kStateBusyText);
  // Without an id, every running turn is told to stop. An id with no running turn is not an error,
  // as the turn may just have ended.
  if (!id) {
    for (auto& [chat, flag] : lock->running) {
      if (flag) flag->exchange(true);
    }
  } else if (auto found = lock->running.find(*id); found != lock->running.end() && found->second) {
    found->second->exchange(true);
  }
  return {};
}

std::string_view continuation_mark(std::optional<std::string_view> locale) {
  switch (dialog_texts::dialog_language_for_locale(locale)) {
    case dialog_texts::DialogLanguage::English:
      return " · continuation";
    case dialog_texts::DialogLanguage::Portuguese:
      return " · continuação";
    case dialog_texts::DialogLanguage::Spanish:
      // Spanish leaves the switch and takes the default mark below.
      break;
  }
  return kContinuationMark;
}

// Copies the messages from the first up to and including `index` into a new chat. The chat is
// built apart and added only when complete, so a refusal at any point leaves the data as it was.
std::expected<void, std::string> copy_conversation_context(Data& data, std::string_view source_id,
                                                           std::string_view new_id, std::uint64_t index,
                                                           std::string_view mark) {
  if (!is_safe_fork_id(new_id)) return fail(kForkIdOrLimit);
  if (data.conversations.empty()) return fail(kNoConversation);
  // With 499 conversations one more fit is allowed; with 500 the fork is refused.
  if (find_conversation(data, new_id) != nullptr || data.conversations.size() >= kMaxConversationsForFork) {
    return fail(kForkIdOrLimit);
  }
  const Conversation* source = find_conversation(data, source_id);
  if (source == nullptr) return fail(kNoConversation);
  if (index >= source->messages.size()) return fail("Mensaje fuera de la conversación");

  std::vector<records::JsonTextValue> copied;
  // Index 2 looks at messages 0, 1 and 2. The check above keeps `index` below the size, so the
  // loop stays in range.
  for (std::size_t i = 0; i <= index; ++i) {
    const json& message = *source->messages[i];
    const std::string* role = text_member(message, "role");
    // Messages of other roles are skipped, so the copy can be shorter than `index` + 1.
    if (role == nullptr || (*role != message_role::kUser && *role != message_role::kAssistant)) continue;
    // The artifact's text is preferred where a message has one; "content" is the fallback.
    const std::string* text = text_member(message, "artifact_content");
    if (text == nullptr) text = text_member(message, "content");
    if (text == nullptr) return fail("Contenido de origen inválido");
    // The limit is in bytes and holds for each message, not for their sum; a text of exactly
    // 262,144 bytes passes.
    if (text->size() > kCopiedTextLimit) return fail("Contenido de continuación fuera de límites");
    // Only these three members are carried over, so votes and other members stay with the source.
    // The status replaces the original one and marks the text as copied context.
    copied.emplace_back(
        json{{"content", *text}, {"role", *role}, {"status", records::message_status::kCopiedContextNoAuthority}});
  }
  Conversation continuation;
  continuation.id = std::string(new_id);
  // The cut counts characters, not bytes, and is made before the mark is added. A name of 120
  // characters keeps 100, and " · continuation" brings it to 115.
  continuation.name = std::string(common::first_scalars(source->name, 100)) + std::string(mark);
  continuation.project = source->project;
  continuation.model = source->model;
  continuation.thinking = source->thinking;
  continuation.messages = std::move(copied);
  // Adding to the list may move the conversation that `source` points to, so everything needed
  // from it is read before this line.
  data.conversations.push_back(std::move(continuation));
  data.selected = std::string(new_id);
  return {};
}

// Accepts null so that a failed lookup can be passed straight in. The result is the same pointer,
// not a copy, and lives no longer than the message.
const nlohmann::json* json_message_if_assistant(const nlohmann::json* message) {
  if (message == nullptr) return nullptr;
  const std::string* role = text_member(*message, "role");
  return role != nullptr && *role == message_role::kAssistant ? message : nullptr;
}

}  // namespace kavro::vertex
