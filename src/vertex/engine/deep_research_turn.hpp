#pragma once
// The start of a deep-research turn: the research driver runs before the tool loop, with the
// turn's connection, plan, lists and counters, the pages its mission read in earlier turns and
// the turn's own reading of candidate pages. A finished report ends the turn with the driver's
// answer; reads waiting for the person end it waiting for their decision, after which the turn
// that resumes it goes on from the pages read; a stop while the report is written ends it with
// what was written as a partial document; a failure ends it with the driver's text; too few
// pages read leaves the turn to its ordinary loop.
#include <optional>
#include <string_view>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The member of an answer that waits for the person's decision on the research's reads: the
// search notes (a text) the research goes on from once they are decided.
inline constexpr std::string_view kResearchSearchNotesMember = "research_search_notes";

// The turn's result when the driver finished, waits, was stopped while writing or failed; nothing
// when too few pages were read (the caller then tells the model to search again and runs its
// loop). Needs the turn's agent runtime, cloud connection and storage root.
std::optional<TurnResult> deep_research_turn_start(TurnState& state);

}  // namespace kavro::vertex
