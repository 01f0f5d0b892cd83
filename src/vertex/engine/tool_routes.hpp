#pragma once
// The tool steps the dispatch hands a call to: the turn's state lent to the step as its context,
// the step's answer turned into the call's result object or the end of the turn.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/tool_dispatch.hpp"
#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// Each step sets `response` to the call's result object, or yields how the turn ends.
std::optional<TurnResult> run_plan_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_operation_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_mission_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_source_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_skill_load_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_skill_save_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);
std::optional<TurnResult> run_skill_procedure_step(TurnState& state, const nlohmann::json& args,
                                                   nlohmann::json& response);
// kavro_delegate: two specialists at once; never ends the turn.
std::optional<TurnResult> run_delegate_step(TurnState& state, const nlohmann::json& args, nlohmann::json& response);

// A batch whose only call is kavro_question: a valid question ends the turn waiting for the
// answer; an invalid one is answered (the answer appended to the contents) and the turn goes on.
std::optional<TurnResult> run_question_batch(TurnState& state, const nlohmann::json& args);

// The answer to a call of a tool this build does not offer: {"status": "NOT_DISPATCHED",
// "error": "Herramienta no disponible"}.
nlohmann::json unavailable_tool_result();

}  // namespace kavro::vertex
