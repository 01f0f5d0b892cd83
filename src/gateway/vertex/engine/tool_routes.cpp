#include "gateway/vertex/engine/tool_routes.hpp"

#include <nlohmann/json.hpp>

#include "gateway/vertex/engine/turn_limits.hpp"

namespace kavro::vertex {

using nlohmann::json;

json unavailable_tool_result() { return json{{"status", "NOT_DISPATCHED"}, {"error", kToolUnavailable}}; }

ToolStepOutcome run_plan_step(TurnState&, const json&) { return ToolStepOutcome{unavailable_tool_result(), {}}; }
ToolStepOutcome run_question_step(TurnState&, const json&) { return ToolStepOutcome{unavailable_tool_result(), {}}; }
ToolStepOutcome run_operation_step(TurnState&, const json&) { return ToolStepOutcome{unavailable_tool_result(), {}}; }
ToolStepOutcome run_mission_step(TurnState&, const json&) { return ToolStepOutcome{unavailable_tool_result(), {}}; }

}  // namespace kavro::vertex
