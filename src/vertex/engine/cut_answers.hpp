#pragma once
// Answers cut at the model's output limit: the text written so far is kept in the turn's
// `document_text` and the model is asked to continue exactly where it stopped; while such a
// text is open every function call is answered without running; the round that ends normally
// joins the pieces into one answer.
#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// A round cut at MAX_TOKENS without calls (its model message already in `contents`): its
// `content` text is appended to `document_text`, then the continuation instruction as a user
// message.
void open_or_extend_continuation(TurnState& state, const nlohmann::json& result);

// A round with calls while a cut answer is open: its model message, then one text-only refusal
// per call as the next user message. Nothing runs and `document_text` is unchanged.
void refuse_calls_during_continuation(TurnState& state, const nlohmann::json& result);

// The round that completes the cut answer: its `content` appended to `document_text`, the whole
// text set as the result's `content` and single text part, `output_continuation` added, and
// `document_text` emptied.
void complete_continued_answer(TurnState& state, nlohmann::json& result);

}  // namespace kavro::vertex
