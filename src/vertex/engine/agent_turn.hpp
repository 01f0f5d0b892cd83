#pragma once
// run_agent_turn: one chat turn of the agent. The context is measured (and compacted when too
// large), then the model is called round by round; each round's answer is taken in, its
// function calls are run by their tools and answered, and the turn ends with a final answer,
// a partial outcome with its code, a waiting state (approval or an answer to a question) or an
// error text. Limits of one turn: 70 rounds; elapsed time below 30 minutes; context tokens +
// turn tokens + an output reserve of at most 1,200,000; a context of 230,000 tokens or more at a
// round head ends the turn with a checkpoint.
//
// The turn runs on the caller's thread from start to end (the caller gives it a blocking task);
// the chat's stop flag is read at every round head, before every tool call and throughout every
// model call.
#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_inputs.hpp"
#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The answer or outcome record of the turn, or its error text. `inputs.contents` holds the
// contents as the turn left them.
TurnResult run_agent_turn(TurnInputs& inputs);

// The thinking level of a round: the turn's level on the first round and in research mode;
// later "HIGH" becomes "MEDIUM", "MEDIUM" stays, every other level becomes "LOW".
std::string round_thinking_level(std::string_view turn_level, std::uint32_t round_index, bool research_mode);

}  // namespace kavro::vertex
