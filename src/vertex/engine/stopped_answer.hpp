#pragma once
// A chat answer the person stopped while it streamed keeps the words they saw: the stop's
// failure carries them, and the stored answer holds them in place of the stop text. Only a plain
// streamed answer is kept this way; a turn that researched, ran a mission, worked with
// operations or continued after a decision ends its stop as before, and so does a round whose
// text was not shown (a work round streams quietly).
#include <string_view>

#include "vertex/engine/turn_error.hpp"
#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// `failure`, a failed model call of the round whose shown text is `streamed`, with that text as
// its kept words when it was a stop of a plain streamed chat answer that showed any words.
TurnError with_kept_words(const TurnState& state, TurnError failure, std::string_view streamed);

}  // namespace kavro::vertex
