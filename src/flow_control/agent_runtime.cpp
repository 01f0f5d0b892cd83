/*
 * Shared helpers over the agent's in-memory state: they stamp and append journal events, look up
 * missions, admit or stop a chat's work and work out which mode applies. Functions that receive
 * the journal state or the journal itself take no lock and rely on the caller holding it, while
 * those that receive the whole runtime lock what they need. Events are added in memory only, so
 * they last beyond the process only once a caller saves the journal.
 */
#include "flow_control/agent_runtime.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/try.hpp"

namespace kavro::flow_control {

// A state without a clock falls back to the system clock, so a null `clock` is allowed here.
std::uint64_t agent_now_ms(const AgentJournalState& state) {
  return state.clock ? state.clock->unix_time_ms() : common::SystemWallClock().unix_time_ms();
}

void agent_append_event(AgentJournalState& state, std::string_view conversation, std::string_view capability,
                        std::string_view execution_status, const nlohmann::json& safe_details) {
  auto& events = state.journal.events;
  nlohmann::json event = nlohmann::json::object();
  event["capability"] = std::string(capability);
  event["conversation_id"] = std::string(conversation);
  // The index is the count before appending, so two events in the same millisecond still get
  // different ids: with two events stored, one made at 1700 becomes "evt-1700-2".
  event["event_id"] = fmt::format("evt-{}-{}", agent_now_ms(state), events.size());
  event["execution_status"] = std::string(execution_status);
  event["safe_details"] = safe_details;
  event["timestamp"] = agent_now_ms(state);
  events.emplace_back(std::move(event));
}

void operation_set_status_with_event(AgentJournalState& state, const agent::Operation& operation,
                                     std::string_view status) {
  nlohmann::json details = nlohmann::json::object();
  details["duration_ms"] = operation.duration_ms;
  details["operation_id"] = operation.id;
  details["path"] = operation.proposal.path;
  agent_append_event(state, operation.conversation, operation.proposal.capability, status, details);
}

std::expected<void, std::string> agent_journal_guard_legible(bool journal_illegible) {
  if (journal_illegible) return std::unexpected(std::string(kJournalIllegible));
  return {};
}

std::expected<agent::Mission, std::string> mission_get(AgentRuntime& runtime, std::string_view conversation,
                                                       std::string_view mission_id) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  // Both id and chat must match, so another chat's mission reads as missing. The copy is made
  // under the lock and stays usable after it is released.
  for (const auto& mission : state->journal.missions) {
    if (mission.id == mission_id && mission.conversation == conversation) return mission;
  }
  return std::unexpected(std::string(kMissionMissing));
}

// Each registry is checked in its own scope, so its lock is released before the next is taken, as
// the lock order requires.
std::expected<void, std::string> mission_ensure_none_active(AgentRuntime& runtime, std::string_view conversation) {
  const std::string busy = "Espera o cancela la misión activa de este chat";
  {
    auto advancing = runtime.advancing_chats.lock();
    if (advancing.poisoned()) return std::unexpected(std::string(kStateBusy));
    if (advancing->contains(conversation)) return std::unexpected(busy);
  }
  {
    auto active = runtime.active_objectives.lock();
    if (active.poisoned()) return std::unexpected(std::string(kStateBusy));
    if (active->contains(conversation)) return std::unexpected(busy);
  }
  // Reached only after both checks pass, so a refused call leaves a pending stop in force.
  // `stop_all` is shared by every chat.
  runtime.cancellation.stop_all->store(false);
  flow_control::agent_chat_cancel_flag(runtime.cancellation, conversation)->store(false);
  return {};
}

void agent_cancel_all_chats(AgentRuntime& runtime) {
  // Raised before the flags are locked, so the general stop holds even when that registry is
  // poisoned.
  runtime.cancellation.stop_all->store(true);
  auto flags = runtime.cancellation.flags.lock();
  if (flags.poisoned()) return;
  for (auto& [conversation, flag] : *flags) flag->store(true);
}

agent::Mode agent_chat_mode(const agent::Journal& journal, std::string_view conversation) {
  auto found = journal.mode_preferences.find(std::string(conversation));
  return found == journal.mode_preferences.end() ? journal.default_mode : found->second;
}

const LiveGrant* agent_live_grant(const AgentJournalState& state, std::string_view conversation) {
  auto found = state.live_grants.find(conversation);
  if (found == state.live_grants.end()) return nullptr;
  std::uint64_t now = agent_now_ms(state);
  // The expiry instant itself is already too late: with `expires` 5000 the grant is live at 4999
  // and gone at 5000.
  if (now != 0 && now >= found->second.expires) return nullptr;
  // Points into the map, so use it only while the journal lock is held and the entry remains.
  return &found->second;
}

agent::Mode agent_effective_mode(const AgentJournalState& state, std::string_view conversation) {
  // An expired grant comes back null, so its mode stops applying without the entry being removed.
  if (const LiveGrant* grant = agent_live_grant(state, conversation)) return grant->mode;
  if (auto live = state.live_modes.find(conversation); live != state.live_modes.end()) return live->second;
  return agent_chat_mode(state.journal, conversation);
}

}  // namespace kavro::flow_control
