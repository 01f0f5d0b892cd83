#pragma once
// The steps of a plan mission's run that read only the mission and what its operations gave:
// which stages are settled, which stage is in flight or ready next, why a stage is skipped, and
// the text a report or text analysis takes from its dependencies' results. They take no lock.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/flow_control.hpp"
#include "agent/mission.hpp"
#include "agent/mission_step.hpp"

namespace kavro::flow_control {

// The ids of the COMPLETED and SKIPPED stages.
std::set<std::string, std::less<>> mission_settled_steps(const agent::Mission& mission);

// The first stage bound to an operation that has not COMPLETED, or null.
agent::MissionStep* mission_step_in_flight(agent::Mission& mission);

// The first CREATED stage without an operation whose dependencies are all settled, or null.
agent::MissionStep* mission_next_ready_step(agent::Mission& mission, const std::set<std::string, std::less<>>& settled);

// The flow control of the stage `step_id`, or null.
const agent::FlowControl* mission_step_control(const agent::Mission& mission, std::string_view step_id);

// A stage with no operation left DISPATCHING: the run stopped while it submitted.
bool mission_dispatch_ambiguous(const agent::Mission& mission);

// "DEPENDENCY_SKIPPED" when one of the stage's dependencies was skipped.
std::optional<std::string> mission_skipped_dependency(const agent::Mission& mission, const agent::MissionStep& step);

// True for the capabilities whose text is compiled from their dependencies' results.
bool takes_dependency_results(std::string_view capability);

// The text a report or text analysis takes from `results` (its dependencies' operation results in
// the order the operations were created): for a report with a run among them, the execution
// report of them all; else the first "report_markdown" text; else the results as JSON text.
std::string stage_text_from_results(std::string_view capability, const nlohmann::json& results);

}  // namespace kavro::flow_control
