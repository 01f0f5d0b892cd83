#include "vertex/engine/stopped_answer.hpp"

#include "common/utf8.hpp"

namespace kavro::vertex {

namespace {

// The turn is a plain chat answer: no research, no mission, no operation, no decision taken up.
bool plain_chat_answer(const TurnState& state) {
  const TurnInputs& in = state.inputs;
  return !in.deep_research && !in.research_mode && !in.resume_after_decision && !state.adaptive_mission.has_value() &&
         state.observations.empty() && state.document_text.empty();
}

}  // namespace

TurnError with_kept_words(const TurnState& state, TurnError failure, std::string_view streamed) {
  const bool stopped = failure.end == TurnEnd::Stopped || state.cancelled();
  // A round that asked for an action streams into a silent channel: the person saw none of it.
  const bool shown = !state.round.action_requested && !common::trim_unicode_whitespace(streamed).empty();
  if (stopped && shown && plain_chat_answer(state)) {
    failure.end = TurnEnd::Stopped;
    failure.kept_words = std::string(streamed);
  }
  return failure;
}

}  // namespace kavro::vertex
