#pragma once
// What becomes of the model's live text: the preamble of a round with calls is cleared and, for
// real work, kept as a narration line; the final answer replaces the live text (after a short
// chat message was composed for a document-like answer) and is completed into the turn's record.
#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// True when every call is named "kavro_plan" or "kavro_skill_load".
bool bookkeeping_only_batch(const nlohmann::json& calls);

// A round that ended with calls: its text leaves the live view (unless it was held back) and,
// unless the batch is bookkeeping only, its first 1,500 characters become a narration.
void narrate_round_text(TurnState& state);

// The final answer of the turn (the round's result): chat synthesis when the answer is a
// document, the final text events and the turn's keys. "Plan ocupado" on a poisoned plan.
TurnResult deliver_final_answer(TurnState& state);

}  // namespace kavro::vertex
