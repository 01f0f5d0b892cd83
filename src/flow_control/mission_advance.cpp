#include "flow_control/mission_advance.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "flow_control/execution_report.hpp"
#include "flow_control/flow_bindings.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/operations.hpp"
#include "local/proposal_validation.hpp"
#include "records/capability.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {
namespace {

using agent::Mission;
using agent::MissionStep;
using records::MissionStatus;
using records::StepStatus;
using Outcome = std::expected<Mission, std::string>;

// Releases the run's registrations however the run ends.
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

// The chat's operations as the snapshot holds them, in journal order.
std::vector<agent::Operation> chat_operations(AgentRuntime& runtime, std::string_view conversation) {
  std::vector<agent::Operation> found;
  auto state = runtime.journal_state.lock();
  if (state.poisoned()) return found;
  for (const auto& operation : state->journal.operations) {
    if (operation.conversation == conversation) found.push_back(operation);
  }
  return found;
}

std::uint64_t now_ms(AgentRuntime& runtime) { return agent_now_ms(*runtime.journal_state.lock()); }

}  // namespace

Outcome mission_advance(AgentRuntime& runtime, std::string_view conversation, std::string_view mission_id) {
  auto first = mission_get(runtime, conversation, mission_id);
  if (!first) return std::unexpected(first.error());
  if (first->adaptive) {
    return common::fail("Traza adaptativa: continúa mediante el chat; nunca se reproducirán sus operaciones");
  }
  {
    auto advancing = runtime.advancing_chats.lock();
    if (advancing.poisoned()) return common::fail(kStateBusy);
    if (!advancing->insert(std::string(conversation)).second) {
      return common::fail("Otra misión de este chat está activa");
    }
  }
  RunGuard guard(runtime, std::string(conversation), std::string(mission_id));
  {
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
    if (objective) {
      auto parent = mission_get(runtime, conversation, *objective);
      if (!parent) return std::unexpected(parent.error());
      bool linked = parent->adaptive && parent->status == MissionStatus::RUNNING &&
                    std::find(parent->children.begin(), parent->children.end(), mission_id) != parent->children.end();
      if (!linked) return common::fail("Misión hija no vinculada al objetivo activo");
      auto children = runtime.active_child_missions.lock();
      if (children.poisoned()) return common::fail(kStateBusy);
      (*children)[std::string(conversation)] = std::string(mission_id);
    }
  }
  auto read = mission_get(runtime, conversation, mission_id);
  if (!read) return std::unexpected(read.error());
  Mission mission = std::move(*read);
  if (auto valid = flow_controls_validate(mission.steps, mission.controls); !valid) {
    return std::unexpected(valid.error());
  }
  if (agent::mission_status_is_final(mission.status)) return common::fail("Misión terminal; no se repetirá");
  for (const auto& step : mission.steps) {
    if (step.status == StepStatus::DISPATCHING && !step.operation) {
      mission.status = MissionStatus::PARTIAL;
      mission.error = "Despacho ambiguo tras interrupción: revisión manual requerida";
      return mission_store_update(runtime, mission);
    }
  }
  {
    const auto operations = chat_operations(runtime, conversation);
    for (auto& step : mission.steps) {
      if (!step.operation) continue;
      auto found = std::find_if(operations.begin(), operations.end(),
                                [&](const agent::Operation& operation) { return operation.id == *step.operation; });
      if (found == operations.end()) return common::fail("Checkpoint sin operación");
      step.status = records::step_status_of(found->status);
    }
  }
  mission.status = MissionStatus::RUNNING;
  mission.error.reset();
  mission.updated = now_ms(runtime);
  if (auto stored = mission_store_update(runtime, mission); !stored) return stored;

  // Stores the working copy; a mission cancelled meanwhile stays cancelled and ends the run.
  auto store = [&]() -> Outcome { return mission_store_update(runtime, mission); };
  const std::size_t rounds = 5 * mission.steps.size();
  for (std::size_t round = 0; round < rounds; ++round) {
    auto current = mission_get(runtime, conversation, mission_id);
    if (!current) return std::unexpected(current.error());
    if (current->status == MissionStatus::CANCELLED ||
        flow_control::agent_turn_cancelled(runtime.cancellation, conversation)) {
      mission.status = MissionStatus::CANCELLED;
      return store();
    }
    std::set<std::string, std::less<>> settled;
    for (const auto& step : mission.steps) {
      if (step.status.is_any_of(StepStatus::COMPLETED, StepStatus::SKIPPED)) settled.insert(step.id);
    }
    if (settled.size() == mission.steps.size()) {
      mission.status = MissionStatus::COMPLETED;
      mission.updated = now_ms(runtime);
      return store();
    }
    auto control_of = [&](const std::string& id) -> const agent::FlowControl* {
      for (const auto& control : mission.controls) {
        if (control.step == id) return &control;
      }
      return nullptr;
    };
    MissionStep* in_flight = nullptr;
    for (auto& step : mission.steps) {
      if (step.operation && step.status != StepStatus::COMPLETED) {
        in_flight = &step;
        break;
      }
    }
    if (in_flight) {
      auto attempts_of = mission.attempts.find(in_flight->id);
      const std::size_t earlier = attempts_of == mission.attempts.end() ? 0 : attempts_of->second.size();
      const agent::FlowControl* control = control_of(in_flight->id);
      if (in_flight->status == StepStatus::FAILED && control && control->retry &&
          earlier + 1 < control->retry->max_attempts) {
        const std::string previous = *in_flight->operation;
        mission.attempts[in_flight->id].push_back(previous);
        mission.control_events.emplace_back(
            agent::mission_control_event_retry(in_flight->id, previous, earlier + 2, now_ms(runtime)));
        in_flight->operation.reset();
        in_flight->status = StepStatus::CREATED;
        auto stored = store();
        if (!stored) return stored;
        if (stored->status == MissionStatus::CANCELLED) return stored;
        continue;
      }
      mission.status =
          in_flight->status == StepStatus::PENDING ? MissionStatus::WAITING_APPROVAL : MissionStatus::PARTIAL;
      mission.error = fmt::format("Etapa {}: {}. No se repetirá automáticamente.", in_flight->id, in_flight->status.text());
      return store();
    }
    MissionStep* next = nullptr;
    for (auto& step : mission.steps) {
      if (step.status != StepStatus::CREATED || step.operation) continue;
      if (std::all_of(step.dependencies.begin(), step.dependencies.end(),
                      [&](const std::string& dependency) { return settled.contains(dependency); })) {
        next = &step;
        break;
      }
    }
    if (!next) {
      mission.status = MissionStatus::WAITING_DEPENDENCY;
      return store();
    }
    std::optional<std::string> skip_reason;
    for (const auto& dependency : next->dependencies) {
      for (const auto& step : mission.steps) {
        if (step.id == dependency && step.status == StepStatus::SKIPPED) skip_reason = "DEPENDENCY_SKIPPED";
      }
    }
    agent::Proposal proposal = next->proposal;
    const agent::FlowControl* control = control_of(next->id);
    if (!skip_reason && control) {
      auto bound = flow_binding_validate(*control, mission.steps, chat_operations(runtime, conversation), proposal);
      if (!bound) {
        mission.status = MissionStatus::PARTIAL;
        mission.error = std::move(bound.error());
        return store();
      }
      if (*bound) {
        proposal = std::move(**bound);
      } else {
        skip_reason = "CONDITION_FALSE";
      }
    }
    if (skip_reason) {
      next->status = StepStatus::SKIPPED;
      mission.control_events.emplace_back(agent::mission_control_event_skipped(next->id, *skip_reason, now_ms(runtime)));
      auto stored = store();
      if (!stored || stored->status == MissionStatus::CANCELLED) return stored;
      continue;
    }
    if (auto valid = local::agent_validate_proposal({proposal.capability, proposal.path, proposal.text, proposal.query});
        !valid) {
      mission.status = MissionStatus::PARTIAL;
      mission.error = valid.error();
      return store();
    }
    next->proposal = proposal;
    if (control) mission.control_events.emplace_back(agent::mission_control_event_resolved(next->id, now_ms(runtime)));
    next->status = StepStatus::DISPATCHING;
    if (auto stored = store(); !stored || stored->status == MissionStatus::CANCELLED) return stored;

    if (proposal.capability == records::capability::kReport ||
        proposal.capability == records::capability::kAnalyzeText) {
      std::set<std::string, std::less<>> sources;
      for (const auto& dependency : next->dependencies) {
        for (const auto& step : mission.steps) {
          if (step.id == dependency && step.operation) sources.insert(*step.operation);
        }
      }
      // The results in the order the operations were created.
      nlohmann::json results = nlohmann::json::array();
      {
        auto state = runtime.journal_state.lock();
        if (!state.poisoned()) {
          for (const auto& operation : state->journal.operations) {
            if (operation.conversation == conversation && sources.contains(operation.id)) {
              results.push_back(operation.result.get());
            }
          }
        }
      }
      std::optional<std::string> compiled;
      const bool run_results = proposal.capability == records::capability::kReport &&
                               std::any_of(results.begin(), results.end(), [](const nlohmann::json& result) {
                                 return result.is_object() && result.contains("profile") && result["profile"].is_string();
                               });
      if (run_results) compiled = execution_report_markdown(std::vector<nlohmann::json>(results.begin(), results.end()));
      for (const auto& result : results) {
        if (compiled) break;
        if (result.is_object() && result.contains("report_markdown") && result["report_markdown"].is_string()) {
          compiled = result["report_markdown"].get<std::string>();
          break;
        }
      }
      if (!compiled) compiled = records::json_value_to_string(results).value_or("[]");
      proposal.text = *compiled;
      if (auto valid = local::agent_validate_proposal({proposal.capability, proposal.path, proposal.text, proposal.query});
          !valid) {
        // Nothing was submitted: the stage goes back to be created again and the mission stops.
        next->status = StepStatus::CREATED;
        mission.status = MissionStatus::PARTIAL;
        mission.error = valid.error();
        return store();
      }
      next->proposal = proposal;
      if (auto stored = store(); !stored || stored->status == MissionStatus::CANCELLED) return stored;
    }
    auto submitted = agent_submit_proposal(runtime, conversation, proposal);
    if (!submitted) {
      mission.status = MissionStatus::PARTIAL;
      mission.error = fmt::format("Resultado de despacho no confirmado: {}. No se repetirá automáticamente.",
                                  submitted.error());
      return store();
    }
    next->operation = submitted->id;
    next->status = records::step_status_of(submitted->status);
    if (auto stored = store(); !stored || stored->status == MissionStatus::CANCELLED) return stored;
  }
  if (flow_control::agent_turn_cancelled(runtime.cancellation, conversation)) {
    mission.status = MissionStatus::CANCELLED;
    return store();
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
  mission.updated = now_ms(runtime);
  return store();
}

}  // namespace kavro::flow_control
