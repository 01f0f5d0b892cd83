/*
 * Keeps plan missions in the journal, which is shared state behind one lock. A new plan is checked
 * in full before that lock is taken; later changes are made on a copy of the mission and written
 * back whole through mission_store_update. Each change sets the status first, then records an
 * event, and the save comes last, because the event takes its text from the status.
 * missions_cancel_waiting works on a state its caller has already locked, so it neither locks nor
 * saves.
 */
#include "flow_control/missions.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/flow_bindings.hpp"
#include "flow_control/runtime_helpers.hpp"
#include "local/proposal_validation.hpp"

namespace kavro::flow_control {
namespace {


// Accepts 1 to 100 bytes of ASCII letters, digits, '-', '.' and '_'. An accented letter fails,
// since its UTF-8 bytes lie outside these ranges.
bool stage_id_valid(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

void append_mission_event(AgentJournalState& state, const agent::Mission& mission) {
  agent_append_event(state, mission.conversation, "mission", mission.status.text(),
                     nlohmann::json{{"mission_id", mission.id}});
}

// WAITING_APPROVAL is left out on purpose of the check: task approvals must outlast a pause for
// the user's answer, while WAITING_DEPENDENCY and PARTIAL end them.
bool stopping_status(const records::MissionStatusText& status) {
  using records::MissionStatus;
  return status.is_any_of(MissionStatus::FAILED, MissionStatus::PARTIAL, MissionStatus::COMPLETED,
                          MissionStatus::CANCELLED, MissionStatus::WAITING_DEPENDENCY);
}

// Drops the task approvals given for `mission`: they end with its run.
void drop_task_permissions(AgentJournalState& state, const agent::Mission& mission) {
  std::erase_if(state.explicit_permissions, [&](const ExplicitPermission& permission) {
    return permission.conversation == mission.conversation && permission.mission == mission.id;
  });
}

}  // namespace

std::expected<agent::Mission, std::string> mission_create_from_plan(AgentRuntime& runtime,
                                                                    std::string_view conversation,
                                                                    const std::string& objective,
                                                                    std::vector<agent::MissionStep> steps,
                                                                    std::vector<agent::FlowControl> controls) {
  if (steps.empty() || steps.size() > kPlanStageLimit) return common::fail("Plan vacío o superior a 64 etapas");
  for (const auto& step : steps) {
    const auto& p = step.proposal;
    KAVRO_TRY(local::agent_validate_proposal({p.capability, p.path, p.text, p.query}));
  }
  KAVRO_TRY(agent::mission_plan_step_ids_check(steps));
  for (const auto& step : steps) {
    // A new stage must be CREATED and unbound, the state in which mission_next_ready_step can pick
    // it.
    if (!stage_id_valid(step.id) || step.dependencies.size() > 64 || step.operation ||
        step.status != records::StepStatus::CREATED) {
      return common::fail(agent::kPlanStagesInvalid);
    }
  }
  std::set<std::string, std::less<>> resolved;
  // Resolves stages until the order is proven. Listed as C (needs B), B (needs A), A, the first
  // sweep resolves A, the second B, the third C; as an acyclic plan gains at least one stage a
  // sweep, as many sweeps as stages are enough.
  for (std::size_t sweep = 0; sweep < steps.size(); ++sweep) {
    for (const auto& step : steps) {
      bool ready = std::all_of(step.dependencies.begin(), step.dependencies.end(),
                               [&](const std::string& dependency) { return resolved.contains(dependency); });
      if (ready) resolved.insert(step.id);
    }
  }
  // Stages on a cycle, or behind an unknown id, never enter the set. A repeated id would also
  // leave it smaller than the plan.
  if (resolved.size() < steps.size()) {
    return common::fail("Dependencia inexistente o ciclo; no se despachó ninguna operación");
  }
  KAVRO_TRY(flow_controls_validate(steps, controls));
  if (objective.size() > kObjectiveLimit || common::trim_unicode_whitespace(objective).empty() ||
      contains_any_secret_like_text(objective)) {
    return common::fail("Objetivo inválido");
  }
  // Held until the return, so the limit check, the id built from the mission count and the
  // insertion see the same journal.
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  if (state->journal.missions.size() >= kMissionLimit) return common::fail("Límite de misiones alcanzado");
  agent::Mission mission;
  mission.id = agent::mission_id(agent_now_ms(*state), state->journal.missions.size());
  mission.conversation = std::string(conversation);
  mission.objective = objective;
  mission.status = records::MissionStatus::READY;
  mission.steps = std::move(steps);
  mission.created = agent_now_ms(*state);
  mission.updated = agent_now_ms(*state);
  mission.controls = std::move(controls);
  state->journal.missions.push_back(mission);
  append_mission_event(*state, mission);
  KAVRO_TRY(agent_journal_save(*state));
  return mission;
}

std::expected<agent::Mission, std::string> mission_store_update(AgentRuntime& runtime, const agent::Mission& mission) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  agent::Mission* stored = nullptr;
  for (auto& candidate : state->journal.missions) {
    // The chat must match as well, so an id from another chat is answered as missing.
    if (candidate.id == mission.id && candidate.conversation == mission.conversation) stored = &candidate;
    if (stored) break;
  }
  if (!stored) return common::fail(kMissionMissing);
  // A run may hold a copy taken before the user cancelled. If it now stores COMPLETED, the
  // cancellation wins: nothing is written and the caller gets the CANCELLED mission back.
  if (stored->status == records::MissionStatus::CANCELLED && mission.status != records::MissionStatus::CANCELLED) return *stored;
  if (stopping_status(mission.status)) drop_task_permissions(*state, mission);
  *stored = mission;
  append_mission_event(*state, mission);
  KAVRO_TRY(agent_journal_save(*state));
  return mission;
}

std::expected<agent::Mission, std::string> mission_cancel(AgentRuntime& runtime, std::string_view conversation,
                                                          std::string_view mission_id) {
  bool running = false;
  // Each registry's lock ends with its turn of the loop, so the two are not held together, nor
  // while the chat is being cancelled.
  for (auto* registry : {&runtime.active_objectives, &runtime.active_child_missions}) {
    auto entries = registry->lock();
    if (entries.poisoned()) return common::fail(kStateBusy);
    auto found = entries->find(conversation);
    running |= found != entries->end() && found->second == mission_id;
  }
  // The signal goes to the whole chat, hence the match on mission id above: cancelling an idle
  // mission must not stop another one running there.
  if (running) flow_control::agent_cancel_chat(runtime.cancellation, conversation);
  agent::Mission mission = KAVRO_TRY(mission_get(runtime, conversation, mission_id));
  // Cancelling twice succeeds without a second event.
  if (mission.status == records::MissionStatus::CANCELLED) return mission;
  if (mission.status.is_any_of(records::MissionStatus::COMPLETED, records::MissionStatus::FAILED)) {
    return common::fail("Misión terminal");
  }
  mission.status = records::MissionStatus::CANCELLED;
  // The temporary lock ends with this statement, before mission_store_update locks the same state.
  mission.updated = agent_now_ms(*runtime.journal_state.lock());
  return mission_store_update(runtime, mission);
}

std::size_t missions_cancel_waiting(AgentJournalState& state, const std::optional<std::string>& conversation) {
  std::size_t cancelled = 0;
  for (auto& mission : state.journal.missions) {
    if (conversation && mission.conversation != *conversation) continue;
    if (mission.status != records::MissionStatus::WAITING_APPROVAL) continue;
    mission.status = records::MissionStatus::CANCELLED;
    mission.updated = agent_now_ms(state);
    // This path bypasses mission_store_update, so it has to drop the approvals and add the event
    // itself.
    drop_task_permissions(state, mission);
    append_mission_event(state, mission);
    ++cancelled;
  }
  return cancelled;
}

}  // namespace kavro::flow_control
