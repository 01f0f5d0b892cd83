/*
 * Decides what a chat's agent may do and keeps the record of it: grants on a folder, the chat's
 * mode, their withdrawal and the snapshot shown of them. Granting and revoking set the chat's
 * cancel flag, take the folder's operation lock, and only then lock and change the journal state,
 * append one event and save. Choosing a mode goes through the grant path when a grant is live and
 * otherwise writes the mode itself. Stopping takes no folder lock: it sets flags, then withdraws
 * what is waiting. Grants and live modes sit in the runtime state beside the journal, while mode
 * preferences go into the journal itself.
 */
#include "flow_control/grants.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "flow_control/missions.hpp"
#include "local/checked_write.hpp"
#include "records/record.hpp"

namespace kavro::flow_control {
namespace {

// The records of one chat (operations or missions), in journal order.
template <typename Record>
std::vector<Record> chat_records(const std::vector<Record>& list, std::string_view conversation) {
  // Copies, so the snapshot stays valid after the journal lock is released.
  std::vector<Record> out;
  for (const auto& record : list) {
    if (record.conversation == conversation) out.push_back(record);
  }
  return out;
}

// The events of one chat (those whose `conversation_id` names it), as the journal stores them.
std::vector<records::JsonValue> chat_events(const std::vector<records::JsonValue>& events,
                                            std::string_view conversation) {
  std::vector<records::JsonValue> out;
  for (const auto& event : events) {
    const auto& value = event.get();
    // Events are raw JSON, so their shape is checked first: get_ref throws on a value that is not
    // a string. An event without a chat id appears in no chat's snapshot.
    if (!value.is_object()) continue;
    auto chat = value.find("conversation_id");
    if (chat != value.end() && chat->is_string() && chat->get_ref<const std::string&>() == conversation) {
      out.push_back(event);
    }
  }
  return out;
}

std::string mode_text(agent::Mode mode) { return agent::agent_mode_to_json_value(mode).get<std::string>(); }

// Turns the chat's waiting operations REVOKED (every chat's without one); `told` gives each its
// operation event. Answers how many.
std::size_t revoke_pending(AgentJournalState& state, const std::optional<std::string>& conversation, bool told) {
  // With `told` false the caller writes one permission event for the whole change, as granting and
  // revoking do. The count lets a stop skip the save when nothing was waiting.
  std::size_t revoked = 0;
  for (auto& operation : state.journal.operations) {
    if (conversation && operation.conversation != *conversation) continue;
    // Only PENDING operations are touched; one that is running or finished keeps its status.
    if (operation.status != records::OperationStatus::PENDING) continue;
    operation.status = records::OperationStatus::REVOKED;
    if (told) operation_set_status_with_event(state, operation, operation.status.text());
    ++revoked;
  }
  return revoked;
}

// What waits for the person is withdrawn by a stop: no decision can set it going afterwards (a
// decision admits new work, which clears the stop's flags). A save that fails leaves the change
// in memory for the next save; a restart expires whatever was still waiting anyway.
void withdraw_waiting(AgentRuntime& runtime, const std::optional<std::string>& conversation) {
  auto state = runtime.journal_state.lock();
  if (!agent_journal_usable(state)) return;
  // A sum, not a logical or, so the missions are cancelled even when operations were already
  // revoked.
  const std::size_t withdrawn = revoke_pending(*state, conversation, true) + missions_cancel_waiting(*state, conversation);
  if (withdrawn > 0) (void)agent_journal_save(*state);
}

// Called on each grant, revocation and mode choice, so an approval given under the earlier folder
// or mode does not carry over to the new one.
void drop_permissions(AgentJournalState& state, std::string_view conversation) {
  std::erase_if(state.explicit_permissions,
                [&](const ExplicitPermission& permission) { return permission.conversation == conversation; });
}

}  // namespace

agent::Mode agent_approving_mode(const AgentJournalState& state, std::string_view conversation) {
  if (const LiveGrant* grant = agent_live_grant(state, conversation)) return grant->mode;
  if (auto live = state.live_modes.find(conversation); live != state.live_modes.end()) return live->second;
  // The journal's mode_preferences are not consulted here: they are saved, and would otherwise let
  // an approval mode outlive a restart.
  return agent::Mode::Ask;
}

std::expected<std::shared_ptr<std::mutex>, std::string> agent_root_operation_lock(AgentRuntime& runtime,
                                                                                   std::string_view conversation) {
  // The lookup locks the journal only while it copies the root, and lets go before its answer is
  // used. It reads live_grants directly instead of asking agent_live_grant, so an expired grant
  // still names its folder. No grant is an empty optional, not an error.
  flow_control::GrantRootLookup lookup =
      [&runtime](std::string_view chat) -> std::expected<std::optional<std::string>, std::string> {
    auto state = runtime.journal_state.lock();
    if (state.poisoned()) return std::unexpected(std::string(kStateBusy));
    auto found = state->live_grants.find(chat);
    if (found == state->live_grants.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second.root.string());
  };
  return flow_control::agent_root_operation_lock(lookup, runtime.root_locks, conversation);
}

std::expected<void, std::string> agent_grant_permission(AgentRuntime& runtime, std::string_view conversation,
                                                        std::string root, agent::Mode mode) {
  // The flag goes up before the folder lock is awaited, so that running work can notice it and end
  // instead of holding the lock to its natural finish.
  flow_control::agent_cancel_chat(runtime.cancellation, conversation);
  const auto root_lock = KAVRO_TRY(agent_root_operation_lock(runtime, conversation));
  std::lock_guard folder(*root_lock);
  // Order matters: folder lock first, journal lock second. Finding the folder lock locks the
  // journal itself, so the journal must not be held before this point.
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  std::string chat(conversation);
  // Each grant gets a new number, even on the same folder, so a renewed grant can be told apart
  // from the one it replaces.
  state->grant_generation += 1;
  // Without this, a mode chosen earlier would come back into force once the grant is no longer
  // live; agent_approving_mode now falls back to Ask instead.
  state->live_modes.erase(chat);
  state->journal.mode_preferences[chat] = mode;
  drop_permissions(*state, chat);
  LiveGrant grant;
  grant.root = std::move(root);
  // Counted from the journal's clock: at 1,000,000 ms the grant expires at 4,600,000 ms. Renewing
  // starts a full hour again, since the old expiry is not read.
  grant.expires = agent_now_ms(*state) + kGrantDurationMs;
  grant.generation = state->grant_generation;
  grant.mode = mode;
  state->live_grants[chat] = std::move(grant);
  revoke_pending(*state, chat, false);
  nlohmann::json details = nlohmann::json::object();
  details["duration_ms"] = kGrantDurationMs;
  details["mode"] = mode_text(mode);
  agent_append_event(*state, chat, "permission", "GRANTED", details);
  return agent_journal_save(*state);
}

std::expected<void, std::string> agent_revoke(AgentRuntime& runtime, std::string_view conversation) {
  flow_control::agent_cancel_chat(runtime.cancellation, conversation);
  const auto root_lock = KAVRO_TRY(agent_root_operation_lock(runtime, conversation));
  std::lock_guard folder(*root_lock);
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  std::string chat(conversation);
  state->live_grants.erase(chat);
  state->live_modes.erase(chat);
  // Written as Ask rather than erased, so the chat has a preference of its own and does not depend
  // on the journal's default mode.
  state->journal.mode_preferences[chat] = agent::Mode::Ask;
  drop_permissions(*state, chat);
  revoke_pending(*state, chat, false);
  agent_append_event(*state, chat, "permission", "REVOKED", nlohmann::json::object());
  // The grant is already gone from memory here, so a failed save reports its error without giving
  // the permission back.
  return agent_journal_save(*state);
}

namespace {

// The chat's snapshot as the journal holds it, read under the journal's lock.
std::expected<AgentSnapshot, std::string> journal_snapshot(AgentRuntime& runtime, std::string_view conversation) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  AgentSnapshot snapshot;
  snapshot.mode = agent_effective_mode(*state, conversation);
  // Without a live grant the root stays unset, which also makes agent_snapshot skip the look at
  // the disk.
  if (const LiveGrant* grant = agent_live_grant(*state, conversation)) {
    std::string root = grant->root.string();
    // Strips the Windows verbatim prefix for display: `\\?\C:\work` becomes `C:\work`. The stored
    // grant keeps its root unchanged. Each pass removes four characters, so the loop ends.
    for (auto at = root.find("\\\\?\\"); at != std::string::npos; at = root.find("\\\\?\\")) root.erase(at, 4);
    snapshot.root = std::move(root);
    snapshot.expires = grant->expires;
  }
  snapshot.operations = chat_records(state->journal.operations, conversation);
  snapshot.missions = chat_records(state->journal.missions, conversation);
  snapshot.events = chat_events(state->journal.events, conversation);
  return snapshot;
}

}  // namespace

std::expected<AgentSnapshot, std::string> agent_snapshot(AgentRuntime& runtime, std::string_view conversation) {
  // The journal part is a copy of one moment; root_missing is found afterwards and may be slightly
  // newer.
  AgentSnapshot snapshot = KAVRO_TRY(journal_snapshot(runtime, conversation));
  // The folder is looked at once the journal's lock is released.
  if (snapshot.root) snapshot.root_missing = local::folder_is_gone(*snapshot.root);
  return snapshot;
}

std::expected<nlohmann::json, std::string> agent_snapshot_value(AgentRuntime& runtime, std::string_view conversation) {
  return records::to_json_value(KAVRO_TRY(agent_snapshot(runtime, conversation)));
}

std::expected<AgentSnapshot, std::string> agent_select_mode(AgentRuntime& runtime, std::string_view conversation,
                                                           agent::Mode mode, const std::function<bool()>& confirm) {
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
  }
  // An empty `confirm` skips the question. The lock was released above because the person may take
  // long to answer.
  if (confirm && !confirm()) return std::unexpected(std::string(kConfirmScopeText));
  std::optional<std::string> live_root;
  {
    // Checked again, and the grant looked up only now, because the journal may have changed or the
    // grant expired during the question.
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    if (const LiveGrant* grant = agent_live_grant(*state, conversation)) live_root = grant->root.string();
  }
  // The root was copied out so that the lock is free here: agent_grant_permission takes it itself.
  // This path leaves default_mode alone.
  if (live_root) {
    KAVRO_TRY(agent_grant_permission(runtime, conversation, std::move(*live_root), mode));
    return agent_snapshot(runtime, conversation);
  }
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    std::string chat(conversation);
    // The live mode approves during this run; the preference beside it is what the journal keeps.
    state->live_modes[chat] = mode;
    state->journal.mode_preferences[chat] = mode;
    state->journal.default_mode = mode;
    drop_permissions(*state, chat);
    nlohmann::json details = nlohmann::json::object();
    details["mode"] = mode_text(mode);
    details["restored_after_restart"] = false;
    details["scope"] = "PUBLIC_HTTPS_READ_ONLY_WITHOUT_FILESYSTEM_GRANT";
    agent_append_event(*state, chat, "permission", "MODE_SELECTED", details);
    KAVRO_TRY(agent_journal_save(*state));
  }
  return agent_snapshot(runtime, conversation);
}

void agent_stop(AgentRuntime& runtime, const std::optional<std::string>& conversation) {
  // Flags come first, so running work sees the stop even while the journal lock is still being
  // waited for.
  if (conversation) flow_control::agent_cancel_chat(runtime.cancellation, *conversation);
  else agent_cancel_all_chats(runtime);
  withdraw_waiting(runtime, conversation);
}

}  // namespace kavro::flow_control
