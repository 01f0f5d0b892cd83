#pragma once
// The dispatch of a round's function calls: the batch rules (more than eight calls refused as a
// batch, a lone question handed to the question step), then every call in the model's order,
// each after a time and a stop check, routed by its exact name to its tool's step and answered
// with exactly one function response. The batch ends with the responses as the next user
// message, or the turn ends waiting for the user's approval.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// Runs the batch of `state.round.round_calls` (the round's model message is appended first).
// Nothing when the next round starts; otherwise how the turn ends.
std::optional<TurnResult> dispatch_round_calls(TurnState& state);

// The answer to a call whose name matches no tool: {"status": "BLOCKED", "error":
// "Herramienta desconocida"}.
nlohmann::json unknown_tool_result();

// The name a call is answered under: its own name when it is a text, else "kavro_operation".
nlohmann::json response_name_for(const nlohmann::json& call);

}  // namespace kavro::vertex
