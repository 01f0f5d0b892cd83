/*
 * Keeps a chat's adaptive mission in the agent journal: opening it, adding observed operations as
 * a chain of stages, and linking plan missions as children. Each function locks the journal,
 * refuses it when poisoned or illegible, checks its arguments against the stored records and saves
 * after a change. Opening also takes the active objectives and the advancing chats, always before
 * the journal, and that order has to be kept to avoid deadlock with itself.
 */
#include "gateway/vertex/engine_tools/adaptive_mission_trace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agent/mission.hpp"
#include "common/utf8.hpp"
#include "flow_control/missions.hpp"
#include "gateway/shared/secret_detector.hpp"
#include "local/cancel_and_locks.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::vertex {
namespace {

using flow_control::AgentJournalState;
using flow_control::AgentRuntime;

std::string text(std::string_view value) { return std::string(value); }

constexpr std::size_t kChatIdLimit = 100;

// Works on bytes and accepts ASCII only: "chat-1.a" passes, while "chat 1", an accented letter or
// 101 characters fail.
bool chat_id_valid(std::string_view conversation) {
  if (conversation.empty() || conversation.size() > kChatIdLimit) return false;
  return std::all_of(conversation.begin(), conversation.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The journal under its lock, refused when poisoned or illegible.
std::expected<void, std::string> usable(common::Guarded<AgentJournalState>::Lock& state) {
  if (state.poisoned()) return std::unexpected(text(flow_control::kStateBusy));
  return flow_control::agent_journal_guard_legible(state->journal_illegible);
}

// Both id and chat must match, so a mission of another chat is treated as absent. The pointer aims
// into the journal's vector: use it under the lock and before any mission is added.
agent::Mission* find_mission(AgentJournalState& state, std::string_view conversation, std::string_view id) {
  for (auto& mission : state.journal.missions) {
    if (mission.id == id && mission.conversation == conversation) return &mission;
  }
  return nullptr;
}

}  // namespace

std::expected<std::string, std::string> adaptive_mission_start(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view objective) {
  const std::string_view trimmed = common::trim_unicode_whitespace(objective);
  // The size limit and both secret detectors look at the untrimmed text, so surrounding whitespace
  // counts towards the limit even though only the trimmed text is stored.
  if (!chat_id_valid(conversation) || trimmed.empty() || objective.size() > flow_control::kObjectiveLimit ||
      private_storage::contains_secret_like_text_extended(objective) || gateway::contains_secret_like_text(objective)) {
    return std::unexpected(text("Objetivo adaptativo inválido"));
  }
  // Held to the end, so that two starts of one chat cannot both pass.
  auto active = runtime.active_objectives.lock();
  if (active.poisoned()) return std::unexpected(text(flow_control::kStateBusy));
  if (active->contains(conversation)) return std::unexpected(text("Espera o cancela la misión activa de este chat"));
  {
    // This lock is needed just for the lookup and is released before the journal is locked.
    auto advancing = runtime.advancing_chats.lock();
    if (advancing.poisoned()) return std::unexpected(text(flow_control::kStateBusy));
    if (advancing->contains(conversation)) {
      return std::unexpected(text("Espera o cancela la misión activa de este chat"));
    }
  }
  // Checked before the journal is touched, so a cancelled turn leaves no mission behind.
  if (local::agent_turn_cancelled(runtime.cancellation, conversation)) {
    return std::unexpected(text("Turno cancelado antes de iniciar misión"));
  }
  auto state = runtime.journal_state.lock();
  if (auto ok = usable(state); !ok) return std::unexpected(ok.error());
  if (state->journal.missions.size() >= flow_control::kMissionLimit) {
    return std::unexpected(text("Límite de misiones alcanzado"));
  }
  agent::Mission mission;
  // The id is made from both the time and the current number of missions.
  mission.id = agent::mission_id(flow_control::agent_now_ms(*state), state->journal.missions.size());
  mission.conversation = std::string(conversation);
  mission.objective = std::string(trimmed);
  mission.status = "RUNNING";
  mission.created = flow_control::agent_now_ms(*state);
  mission.updated = flow_control::agent_now_ms(*state);
  // The other two functions rely on this flag to tell an objective from a plan mission.
  mission.adaptive = true;
  // Stored as a copy, because the local mission's id is still needed for the event, the active
  // entry and the return value.
  state->journal.missions.push_back(mission);
  flow_control::agent_append_event(
      *state, conversation, "mission", "RUNNING",
      nlohmann::json{{"adaptive", true}, {"authority", "NATIVE_GRANTS_UNCHANGED"}, {"mission_id", mission.id}});
  if (auto saved = flow_control::agent_journal_save(*state); !saved) {
    // The mission and its event are already in memory but not saved. Marking the journal illegible
    // makes later calls refuse it, and the early return keeps the chat from getting an active
    // objective.
    state->journal_illegible = true;
    return std::unexpected(saved.error());
  }
  (*active)[std::string(conversation)] = mission.id;
  return mission.id;
}

// The stage is filled from the journal's own operation record, never from the caller, who supplies
// ids only. One operation has at most one stage, found again by its operation id.
std::expected<void, std::string> adaptive_mission_record_observation(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view mission_id,
                                                                     std::string_view operation_id) {
  auto state = runtime.journal_state.lock();
  if (auto ok = usable(state); !ok) return std::unexpected(ok.error());
  const agent::Operation* operation = nullptr;
  for (const auto& candidate : state->journal.operations) {
    if (candidate.id == operation_id && candidate.conversation == conversation) operation = &candidate;
  }
  if (operation == nullptr) return std::unexpected(text("Operación nativa inexistente en este chat"));
  agent::Mission* mission = find_mission(*state, conversation, mission_id);
  if (mission == nullptr || !mission->adaptive) return std::unexpected(text("Misión adaptativa inexistente"));
  // A finished mission is closed to refreshes as well as to new stages.
  if (mission->status == "COMPLETED" || mission->status == "CANCELLED" || mission->status == "FAILED") {
    return std::unexpected(text("Traza adaptativa terminal; no se ampliará"));
  }
  // Work requested before the objective existed cannot count for it: with creation at 1000, a
  // request at 999 is refused and one at 1000 is accepted.
  if (operation->requested < mission->created) {
    return std::unexpected(text("La operación precede al objetivo; no acredita esta misión"));
  }
  auto existing = std::find_if(mission->steps.begin(), mission->steps.end(),
                               [&](const agent::MissionStep& step) { return step.operation == operation_id; });
  if (existing != mission->steps.end()) {
    // An unchanged status ends here without event or save, so reporting the same operation
    // repeatedly does not grow the journal.
    if (existing->status == operation->status) return {};
    existing->proposal = operation->proposal;
    existing->status = operation->status;
  } else {
    // The limit applies to new stages only; at 128 the existing ones can still be refreshed.
    if (mission->steps.size() >= kAdaptiveObservationLimit) {
      return std::unexpected(text("Límite de observaciones adaptativas alcanzado"));
    }
    agent::MissionStep step;
    // Stages are only appended, so the size gives the next number: after two stages the new one is
    // "observed-3" and depends on "observed-2".
    step.id = fmt::format("observed-{}", mission->steps.size() + 1);
    if (!mission->steps.empty()) step.dependencies.push_back(mission->steps.back().id);
    step.proposal = operation->proposal;
    step.operation = operation->id;
    step.status = operation->status;
    mission->steps.push_back(std::move(step));
  }
  mission->updated = flow_control::agent_now_ms(*state);
  // Written for a new stage and for a refreshed one alike.
  flow_control::agent_append_event(
      *state, conversation, "mission_observation", "RECORDED",
      nlohmann::json{
          {"mission_id", mission->id}, {"operation_id", operation->id}, {"result_source", "NATIVE_JOURNAL"}});
  return flow_control::agent_journal_save(*state);
}

// Looking up the objective adds no mission, so the child pointer found before it stays valid.
std::expected<void, std::string> adaptive_mission_link_child(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view objective_id, std::string_view child_id) {
  auto state = runtime.journal_state.lock();
  if (auto ok = usable(state); !ok) return std::unexpected(ok.error());
  const agent::Mission* child = find_mission(*state, conversation, child_id);
  if (child == nullptr || child->adaptive || child->status != "READY") {
    return std::unexpected(text("Misión hija inválida"));
  }
  // Reached only when the shared id names a "READY" plan mission; an adaptive mission given as its
  // own child has already failed the check above.
  if (child_id == objective_id) return std::unexpected(text("Dependencia circular"));
  agent::Mission* objective = find_mission(*state, conversation, objective_id);
  if (objective == nullptr || !objective->adaptive || objective->status != "RUNNING") {
    return std::unexpected(text("Objetivo activo ausente"));
  }
  // Linking again adds no second entry and still succeeds, after another save.
  if (std::find(objective->children.begin(), objective->children.end(), child_id) == objective->children.end()) {
    objective->children.emplace_back(child_id);
  }
  return flow_control::agent_journal_save(*state);
}

}  // namespace kavro::vertex
