/*
 * Answers where a mission stands by scanning its stages in plan order, and composes the text for a
 * stage that works from earlier results. The set from mission_settled_steps feeds
 * mission_next_ready_step; since it holds skipped stages too, a stage behind a skip still comes up
 * as ready, and mission_skipped_dependency then gives the reason to skip it. Returned pointers
 * lead into the mission's own vectors, so they last no longer than those stay unresized.
 */
#include "flow_control/mission_advance_steps.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "flow_control/execution_report.hpp"
#include "records/capability.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {

using agent::Mission;
using agent::MissionStep;
using records::StepStatus;

std::set<std::string, std::less<>> mission_settled_steps(const Mission& mission) {
  std::set<std::string, std::less<>> settled;
  for (const auto& step : mission.steps) {
    if (step.status.is_any_of(StepStatus::COMPLETED, StepStatus::SKIPPED)) settled.insert(step.id);
  }
  return settled;
}

MissionStep* mission_step_in_flight(Mission& mission) {
  for (auto& step : mission.steps) {
    // The bound operation decides here: a SKIPPED stage that has one would be returned too.
    if (step.operation && step.status != StepStatus::COMPLETED) return &step;
  }
  return nullptr;
}

MissionStep* mission_next_ready_step(Mission& mission, const std::set<std::string, std::less<>>& settled) {
  for (auto& step : mission.steps) {
    if (step.status != StepStatus::CREATED || step.operation) continue;
    // Without dependencies all_of is true, so a root stage is ready at once. With A settled, B
    // needing A and C needing B, this returns B.
    if (std::all_of(step.dependencies.begin(), step.dependencies.end(),
                    [&](const std::string& dependency) { return settled.contains(dependency); })) {
      return &step;
    }
  }
  return nullptr;
}

const agent::FlowControl* mission_step_control(const Mission& mission, std::string_view step_id) {
  for (const auto& control : mission.controls) {
    if (control.step == step_id) return &control;
  }
  return nullptr;
}

bool mission_dispatch_ambiguous(const Mission& mission) {
  return std::any_of(mission.steps.begin(), mission.steps.end(), [](const MissionStep& step) {
    return step.status == StepStatus::DISPATCHING && !step.operation;
  });
}

std::optional<std::string> mission_skipped_dependency(const Mission& mission, const MissionStep& step) {
  for (const auto& dependency : step.dependencies) {
    for (const auto& other : mission.steps) {
      // Looks at direct dependencies; a skip reaches further down once the stage in between is
      // itself SKIPPED.
      if (other.id == dependency && other.status == StepStatus::SKIPPED) return "DEPENDENCY_SKIPPED";
    }
  }
  return std::nullopt;
}

bool takes_dependency_results(std::string_view capability) {
  return capability == records::capability::kReport || capability == records::capability::kAnalyzeText;
}

std::string stage_text_from_results(std::string_view capability, const nlohmann::json& results) {
  // A text "profile" marks the result of a run; one such result sends them all to the execution
  // report.
  const bool run_results = capability == records::capability::kReport &&
                           std::any_of(results.begin(), results.end(), [](const nlohmann::json& result) {
                             return result.is_object() && result.contains("profile") && result["profile"].is_string();
                           });
  if (run_results) return execution_report_markdown(std::vector<nlohmann::json>(results.begin(), results.end()));
  for (const auto& result : results) {
    if (result.is_object() && result.contains("report_markdown") && result["report_markdown"].is_string()) {
      return result["report_markdown"].get<std::string>();
    }
  }
  // "[]" is the answer when the results cannot be turned into text.
  return records::json_value_to_string(results).value_or("[]");
}

}  // namespace kavro::flow_control
