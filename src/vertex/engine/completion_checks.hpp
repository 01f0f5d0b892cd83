#pragma once
// The engine's own checks of a candidate final answer (a round that ended without calls), before
// the research review and the evidence checks:
// - once a turn wrote a file that is not plain text, its first normal stop goes back to the model
//   with a request to review the work as an expert would (once per turn, never while a cut answer
//   is being continued: its next piece must join the text, not answer a request);
// - a deep-research answer the user asked to get as a file is stored as a managed report; a report
//   that cannot be stored ends the turn at once as partial;
// - while the chat has an adaptive mission, what the objective still lacks sends the model back:
//   three rounds to repair an unresolved failure, and rounds that change neither the gaps nor any
//   observation end the loop on the third identical check; the answer is then delivered partial.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// True when `result` (the round's answer) was appended to the contents with the review request
// and the next round is due.
bool request_pre_close_review(TurnState& state, const nlohmann::json& result);

// The turn's result when the answer was due as a report and could not be stored (or "Plan
// ocupado"); nothing when the answer goes on to the next check.
std::optional<TurnResult> deliver_requested_report(TurnState& state, nlohmann::json& answer);

enum class CompletionNext { go_on, next_round, end };

// For CompletionNext::end, `end` holds the error text; for next_round the answer and the list of
// what is missing were appended to the contents. go_on may have marked the answer partial.
CompletionNext check_mission_completion(TurnState& state, nlohmann::json& answer, TurnResult& end);

// `answer` without the report it was to carry, marked "PARTIAL_MANAGED_ARTIFACT" with the writer's
// `error`, the turn's observations, token total and grounding.
nlohmann::json report_not_stored(const TurnState& state, nlohmann::json answer, std::string error);

}  // namespace kavro::vertex
