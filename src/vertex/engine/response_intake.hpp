#pragma once
// What the turn makes of one round's model call: a failed call ends the turn (with the text
// written so far kept as a partial document when it was long or a cut answer was open); a
// result is accounted (tokens, the usage event, the ledger, grounding) and decides the way on:
// another round, the dispatch of its calls, or the final answer.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

enum class RoundNext { next_round, dispatch, final_answer, end };

// For RoundNext::end, `end` is set to how the turn ends.
RoundNext intake_failed_call(TurnState& state, const TurnError& failure, TurnResult& end);

// Takes the round's result into `state.round.round_result` and `round_calls`.
RoundNext intake_round_result(TurnState& state, nlohmann::json result, TurnResult& end);

}  // namespace kavro::vertex
