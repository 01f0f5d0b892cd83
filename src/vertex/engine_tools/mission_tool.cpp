// The mission step: the model hands over a plan of stages; the mission engine records it, it is
// linked to the chat's adaptive mission and advanced once (its runnable stages go through the
// same permission engine as single proposals), and the model gets the mission as it now stands
// with the results observed so far.
#include <nlohmann/json.hpp>

#include "agent/mission.hpp"
#include "agent/tool_arguments.hpp"
#include "common/try.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/mission_advance.hpp"
#include "flow_control/missions.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kObjectiveVerification =
    "ONLY_DECLARED_DETERMINISTIC_STEPS; final semantic outcome requires observed evidence";

}  // namespace

std::expected<void, std::string> ensure_turn_adaptive_mission(ToolStepContext& context) {
  if (context.adaptive_mission.has_value()) return {};
  context.adaptive_mission =
      KAVRO_TRY(flow_control::adaptive_mission_start(context.agent_runtime, context.conversation_id, context.user_message));
  return {};
}

ToolStepResult run_created_mission(ToolStepContext& context, const agent::Mission& created) {
  KAVRO_TRY(ensure_turn_adaptive_mission(context));
  auto linked = flow_control::adaptive_mission_link_child(context.agent_runtime, context.conversation_id,
                                                          *context.adaptive_mission, created.id);
  if (!linked) return blocked_step(linked.error());
  auto mission = flow_control::mission_advance(context.agent_runtime, context.conversation_id, created.id);
  if (!mission) return blocked_step(mission.error());

  KAVRO_TRY(native_operations_check(context.agent_runtime, context.conversation_id, context.adaptive_mission,
                                     *mission, context.observations));

  if (mission->status == records::MissionStatus::WAITING_APPROVAL) context.approval_pending = true;
  auto record = agent::mission_to_json_value(*mission);
  if (!record) return blocked_step(record.error());
  return json{{"mission", std::move(*record)},
              {"objective_verification", kObjectiveVerification},
              {"observed_operation_results",
               operation_list_from_result(context.agent_runtime, context.conversation_id, *mission)}};
}

ToolStepResult run_mission_tool(ToolStepContext& context, const nlohmann::json& args) {
  KAVRO_TRY(ensure_turn_adaptive_mission(context));
  auto request = agent::mission_request_from_json_value(args);
  if (!request) return blocked_step(agent::kPlanInvalid);
  auto created =
      flow_control::mission_create_from_plan(context.agent_runtime, context.conversation_id, request->objective,
                                             std::move(request->steps), std::move(request->controls));
  if (!created) return blocked_step(created.error());
  return run_created_mission(context, *created);
}

}  // namespace kavro::vertex
