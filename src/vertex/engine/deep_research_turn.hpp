#pragma once
// The start of a deep-research turn: the research driver runs before the tool loop, with the
// turn's connection, plan, lists and counters and the turn's own reading of candidate pages. A
// finished report ends the turn with the driver's answer; a failure ends it with the driver's
// text; too few pages read leaves the turn to its ordinary loop.
#include <optional>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The turn's result when the driver finished or failed; nothing when too few pages were read
// (the caller then tells the model to search again and runs its loop). Needs the turn's agent
// runtime, cloud connection and storage root.
std::optional<TurnResult> deep_research_turn_start(TurnState& state);

}  // namespace kavro::vertex
