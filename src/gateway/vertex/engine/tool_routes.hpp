#pragma once
// The tool steps the dispatch hands a call to, each given the call's arguments and the turn.
#include <nlohmann/json_fwd.hpp>

#include "gateway/vertex/engine/tool_dispatch.hpp"
#include "gateway/vertex/engine/turn_state.hpp"

namespace kavro::vertex {

ToolStepOutcome run_plan_step(TurnState& state, const nlohmann::json& args);
ToolStepOutcome run_question_step(TurnState& state, const nlohmann::json& args);
ToolStepOutcome run_operation_step(TurnState& state, const nlohmann::json& args);
ToolStepOutcome run_mission_step(TurnState& state, const nlohmann::json& args);

// The answer to a call of a tool this build does not offer: {"status": "NOT_DISPATCHED",
// "error": "Herramienta no disponible"}.
nlohmann::json unavailable_tool_result();

}  // namespace kavro::vertex
