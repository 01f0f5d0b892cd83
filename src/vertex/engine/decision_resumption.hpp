#pragma once
// A turn resumed after the person decided on a pending stage: before the first model call the
// chat's adaptive mission and its child missions are read back from the agent journal, the child
// missions still open are advanced (one that stopped short is left as it stopped), and what their
// operations actually did is added to the person's message as evidence without authority. When a
// child mission waits for approval again the turn stops there, without asking the model.
#include <optional>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// Nothing unless the turn resumes after a decision in a chat with an adaptive mission. Yields
// how the turn ends: an error text, or the answer {"role", "content", "operations",
// "verification": "PENDING_USER_APPROVAL", "official_context_tokens", "turn_total_tokens",
// "automatic_compaction"} when a child mission waits for approval; nothing when the first round
// may start.
std::optional<TurnResult> resume_after_decision_step(TurnState& state);

}  // namespace kavro::vertex
