#include "flow_control/mission_advance.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "flow_control/flow_bindings.hpp"
#include "flow_control/mission_advance_steps.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/operations.hpp"
#include "local/proposal_validation.hpp"

// Locks: the run holds no lock between its steps. Each step takes the locks its comment names,
// one at a time and in AgentRuntime's order; agent_submit_proposal takes its own.
namespace kavro::flow_control {
namespace {

using agent::Mission;
using agent::MissionStep;
using records::MissionStatus;
using records::StepStatus;
using Outcome = std::expected<Mission, std::string>;
// What a step of the run gives: std::nullopt lets the run go on, a value ends it with that answer.
using RunEnd = std::optional<Outcome>;

// Releases the run's registrations however the run ends: mission_run_release (active_objectives
// and advancing_chats, each alone), then active_child_missions alone (a leaf).
class RunGuard {
 public:
  RunGuard(AgentRuntime& runtime, std::string conversation, std::string mission)
      : registration_{std::move(conversation), std::move(mission), &runtime.active_objectives, nullptr,
                      &runtime.advancing_chats},
        child_(&runtime.active_child_missions) {}
  ~RunGuard() {
    flow_control::mission_run_release(registration_);
    auto children = child_->lock();
    if (children.poisoned()) return;
    auto found = children->find(registration_.conversation);
    if (found != children->end() && found->second == registration_.mission) children->erase(found);
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  flow_control::MissionRunRegistration registration_;
  common::Guarded<std::map<std::string, std::string, std::less<>>>* child_;
};

// The chat's operations as the snapshot holds them, in journal order. Takes journal_state alone.
std::vector<agent::Operation> chat_operations(AgentRuntime& runtime, std::string_view conversation) {
  std::vector<agent::Operation> found;
  auto state = runtime.journal_state.lock();
  if (state.poisoned()) return found;
  for (const auto& operation : state->journal.operations) {
    if (operation.conversation == conversation) found.push_back(operation);
  }
  return found;
}

// Takes journal_state alone.
std::uint64_t now_ms(AgentRuntime& runtime) { return agent_now_ms(*runtime.journal_state.lock()); }

std::expected<void, std::string> validate_proposal(const agent::Proposal& proposal) {
  return local::agent_validate_proposal({proposal.capability, proposal.path, proposal.text, proposal.query});
}

// One advance of one mission: its working copy and where it is stored.
struct MissionRun {
  AgentRuntime& runtime;
  std::string_view conversation;
  std::string_view mission_id;
  Mission mission;

  // Stores the working copy (journal_state, alone); a mission cancelled meanwhile stays
  // cancelled and the stored mission says so.
  Outcome store() { return mission_store_update(runtime, mission); }
  // Ends the run as PARTIAL with `error`, stored.
  Outcome stop(std::string error) {
    mission.status = MissionStatus::PARTIAL;
    mission.error = std::move(error);
    return store();
  }
};

// The run goes on after a stored step unless the store failed or found the mission cancelled.
RunEnd unless_ended(Outcome stored) {
  if (!stored || stored->status == MissionStatus::CANCELLED) return stored;
  return std::nullopt;
}

// One advance per chat: takes advancing_chats alone (a leaf).
std::expected<void, std::string> claim_chat(AgentRuntime& runtime, std::string_view conversation) {
  auto advancing = runtime.advancing_chats.lock();
  if (advancing.poisoned()) return common::fail(kStateBusy);
  if (!advancing->insert(std::string(conversation)).second) return common::fail("Otra misión de este chat está activa");
  return {};
}

// Registers the run as the chat's objective, or as the child of the chat's active objective when
// that objective is a running adaptive mission that lists it. active_objectives is taken alone
// and let go before the parent is read (journal_state, alone); active_child_missions is then
// taken alone (a leaf).
std::expected<void, std::string> register_run(AgentRuntime& runtime, std::string_view conversation,
                                              std::string_view mission_id) {
  std::optional<std::string> objective;
  {
    auto active = runtime.active_objectives.lock();
    if (active.poisoned()) return common::fail(kStateBusy);
    if (auto found = active->find(conversation); found != active->end()) {
      objective = found->second;
    } else {
      (*active)[std::string(conversation)] = std::string(mission_id);
    }
  }
  if (!objective) return {};
  const Mission parent = KAVRO_TRY(mission_get(runtime, conversation, *objective));
  const bool linked = parent.adaptive && parent.status == MissionStatus::RUNNING &&
                      std::find(parent.children.begin(), parent.children.end(), mission_id) != parent.children.end();
  if (!linked) return common::fail("Misión hija no vinculada al objetivo activo");
  auto children = runtime.active_child_missions.lock();
  if (children.poisoned()) return common::fail(kStateBusy);
  (*children)[std::string(conversation)] = std::string(mission_id);
  return {};
}

// Each stage bound to an operation takes that operation's status. Reads the chat's operations
// (journal_state, alone).
std::expected<void, std::string> take_operation_statuses(AgentRuntime& runtime, std::string_view conversation,
                                                         Mission& mission) {
  const auto operations = chat_operations(runtime, conversation);
  for (auto& step : mission.steps) {
    if (!step.operation) continue;
    auto found = std::find_if(operations.begin(), operations.end(),
                              [&](const agent::Operation& operation) { return operation.id == *step.operation; });
    if (found == operations.end()) return common::fail("Checkpoint sin operación");
    step.status = records::step_status_of(found->status);
  }
  return {};
}

// From the stored checkpoint to RUNNING: valid controls, not final, no ambiguous dispatch (that
// stops the run as PARTIAL), each stage with its operation's status.
RunEnd resume_from_checkpoint(MissionRun& run) {
  KAVRO_TRY(flow_controls_validate(run.mission.steps, run.mission.controls));
  if (agent::mission_status_is_final(run.mission.status)) return common::fail("Misión terminal; no se repetirá");
  if (mission_dispatch_ambiguous(run.mission)) return run.stop(std::string(agent::kMissionAmbiguousDispatchError));
  KAVRO_TRY(take_operation_statuses(run.runtime, run.conversation, run.mission));
  run.mission.status = MissionStatus::RUNNING;
  run.mission.error.reset();
  run.mission.updated = now_ms(run.runtime);
  KAVRO_TRY(run.store());
  return std::nullopt;
}

// Ends the run as CANCELLED when the stored mission was cancelled or the chat's cancel flag is
// set. Reads the mission (journal_state, alone), then the flag (cancellation.flags, a leaf).
RunEnd end_if_cancelled(MissionRun& run) {
  const Mission current = KAVRO_TRY(mission_get(run.runtime, run.conversation, run.mission_id));
  if (current.status == MissionStatus::CANCELLED ||
      flow_control::agent_turn_cancelled(run.runtime.cancellation, run.conversation)) {
    run.mission.status = MissionStatus::CANCELLED;
    return run.store();
  }
  return std::nullopt;
}

// A FAILED stage whose retry policy has attempts left goes back to CREATED for one more attempt;
// any other stage in flight stops the run, waiting for approval when it is PENDING.
RunEnd retry_or_stop(MissionRun& run, MissionStep& in_flight) {
  Mission& mission = run.mission;
  auto attempts_of = mission.attempts.find(in_flight.id);
  const std::size_t earlier = attempts_of == mission.attempts.end() ? 0 : attempts_of->second.size();
  const agent::FlowControl* control = mission_step_control(mission, in_flight.id);
  if (in_flight.status == StepStatus::FAILED && control && control->retry &&
      earlier + 1 < control->retry->max_attempts) {
    const std::string previous = *in_flight.operation;
    mission.attempts[in_flight.id].push_back(previous);
    mission.control_events.emplace_back(
        agent::mission_control_event_retry(in_flight.id, previous, earlier + 2, now_ms(run.runtime)));
    in_flight.operation.reset();
    in_flight.status = StepStatus::CREATED;
    return unless_ended(run.store());
  }
  mission.status = in_flight.status == StepStatus::PENDING ? MissionStatus::WAITING_APPROVAL : MissionStatus::PARTIAL;
  mission.error = fmt::format("Etapa {}: {}. No se repetirá automáticamente.", in_flight.id, in_flight.status.text());
  return run.store();
}

// What a stage runs: its proposal with the values its control binds, or why it is skipped
// ("DEPENDENCY_SKIPPED", "CONDITION_FALSE"); a binding that fails is the error. The binding reads
// the chat's operations (journal_state, alone).
struct StagePlan {
  agent::Proposal proposal;
  std::optional<std::string> skip_reason;
};

std::expected<StagePlan, std::string> plan_stage(MissionRun& run, const MissionStep& stage,
                                                 const agent::FlowControl* control) {
  StagePlan plan{stage.proposal, mission_skipped_dependency(run.mission, stage)};
  if (plan.skip_reason || !control) return plan;
  auto bound = KAVRO_TRY(
      flow_binding_validate(*control, run.mission.steps, chat_operations(run.runtime, run.conversation), plan.proposal));
  if (bound) {
    plan.proposal = std::move(*bound);
  } else {
    plan.skip_reason = "CONDITION_FALSE";
  }
  return plan;
}

RunEnd skip_stage(MissionRun& run, MissionStep& stage, const std::string& reason) {
  stage.status = StepStatus::SKIPPED;
  run.mission.control_events.emplace_back(agent::mission_control_event_skipped(stage.id, reason, now_ms(run.runtime)));
  return unless_ended(run.store());
}

// The results of the stage's dependencies' operations, in the order the operations were created.
// Takes journal_state alone.
nlohmann::json dependency_results(MissionRun& run, const MissionStep& stage) {
  std::set<std::string, std::less<>> sources;
  for (const auto& dependency : stage.dependencies) {
    for (const auto& step : run.mission.steps) {
      if (step.id == dependency && step.operation) sources.insert(*step.operation);
    }
  }
  nlohmann::json results = nlohmann::json::array();
  auto state = run.runtime.journal_state.lock();
  if (state.poisoned()) return results;
  for (const auto& operation : state->journal.operations) {
    if (operation.conversation == run.conversation && sources.contains(operation.id)) {
      results.push_back(operation.result.get());
    }
  }
  return results;
}

// A report or text analysis takes its text from its dependencies' results. A text that is not
// valid was never submitted: the stage goes back to CREATED and the run stops.
RunEnd compile_stage_text(MissionRun& run, MissionStep& stage, agent::Proposal& proposal) {
  proposal.text = stage_text_from_results(proposal.capability, dependency_results(run, stage));
  if (auto valid = validate_proposal(proposal); !valid) {
    stage.status = StepStatus::CREATED;
    return run.stop(valid.error());
  }
  stage.proposal = proposal;
  return unless_ended(run.store());
}

// Submits through the permission engine and binds the stage to the operation it gave.
RunEnd submit_stage(MissionRun& run, MissionStep& stage, const agent::Proposal& proposal) {
  auto submitted = agent_submit_proposal(run.runtime, run.conversation, proposal);
  if (!submitted) {
    return run.stop(
        fmt::format("Resultado de despacho no confirmado: {}. No se repetirá automáticamente.", submitted.error()));
  }
  stage.operation = submitted->id;
  stage.status = records::step_status_of(submitted->status);
  return unless_ended(run.store());
}

// Checks the stage's resolved proposal, records it as DISPATCHING, compiles its text when it
// takes its dependencies' results, and submits it.
RunEnd dispatch_stage(MissionRun& run, MissionStep& stage, const agent::FlowControl* control,
                      agent::Proposal proposal) {
  if (auto valid = validate_proposal(proposal); !valid) return run.stop(valid.error());
  stage.proposal = proposal;
  if (control) {
    run.mission.control_events.emplace_back(agent::mission_control_event_resolved(stage.id, now_ms(run.runtime)));
  }
  stage.status = StepStatus::DISPATCHING;
  if (auto ended = unless_ended(run.store())) return ended;
  if (takes_dependency_results(proposal.capability)) {
    if (auto ended = compile_stage_text(run, stage, proposal)) return ended;
  }
  return submit_stage(run, stage, proposal);
}

// One round: the run ends (cancelled, completed, a stage in flight, nothing ready) or one stage
// moves on (retried, skipped or dispatched).
RunEnd advance_round(MissionRun& run) {
  if (auto ended = end_if_cancelled(run)) return ended;
  const auto settled = mission_settled_steps(run.mission);
  if (settled.size() == run.mission.steps.size()) {
    run.mission.status = MissionStatus::COMPLETED;
    run.mission.updated = now_ms(run.runtime);
    return run.store();
  }
  if (MissionStep* in_flight = mission_step_in_flight(run.mission)) return retry_or_stop(run, *in_flight);
  MissionStep* next = mission_next_ready_step(run.mission, settled);
  if (!next) {
    run.mission.status = MissionStatus::WAITING_DEPENDENCY;
    return run.store();
  }
  const agent::FlowControl* control = mission_step_control(run.mission, next->id);
  auto plan = plan_stage(run, *next, control);
  if (!plan) return run.stop(std::move(plan.error()));
  if (plan->skip_reason) return skip_stage(run, *next, *plan->skip_reason);
  return dispatch_stage(run, *next, control, std::move(plan->proposal));
}

// When the rounds run out: cancelled when the chat's flag is set (cancellation.flags, a leaf),
// else COMPLETED when every stage settled, WAITING_APPROVAL when one is pending, PARTIAL otherwise.
Outcome end_after_rounds(MissionRun& run) {
  Mission& mission = run.mission;
  if (flow_control::agent_turn_cancelled(run.runtime.cancellation, run.conversation)) {
    mission.status = MissionStatus::CANCELLED;
    return run.store();
  }
  bool all_settled = true;
  bool pending = false;
  for (const auto& step : mission.steps) {
    all_settled &= step.status.is_any_of(StepStatus::COMPLETED, StepStatus::SKIPPED);
    pending |= step.status == StepStatus::PENDING;
  }
  mission.status = all_settled ? MissionStatus::COMPLETED
                 : pending     ? MissionStatus::WAITING_APPROVAL
                               : MissionStatus::PARTIAL;
  mission.updated = now_ms(run.runtime);
  return run.store();
}

}  // namespace

Outcome mission_advance(AgentRuntime& runtime, std::string_view conversation, std::string_view mission_id) {
  const Mission first = KAVRO_TRY(mission_get(runtime, conversation, mission_id));
  if (first.adaptive) {
    return common::fail("Traza adaptativa: continúa mediante el chat; nunca se reproducirán sus operaciones");
  }
  KAVRO_TRY(claim_chat(runtime, conversation));
  RunGuard guard(runtime, std::string(conversation), std::string(mission_id));
  KAVRO_TRY(register_run(runtime, conversation, mission_id));
  MissionRun run{runtime, conversation, mission_id, KAVRO_TRY(mission_get(runtime, conversation, mission_id))};
  if (auto ended = resume_from_checkpoint(run)) return std::move(*ended);
  const std::size_t rounds = 5 * run.mission.steps.size();
  for (std::size_t round = 0; round < rounds; ++round) {
    if (auto ended = advance_round(run)) return std::move(*ended);
  }
  return end_after_rounds(run);
}

}  // namespace kavro::flow_control
