/*
 * Carries an answer cut at the output limit across rounds. The pieces gather in the turn's
 * document_text, which each cut round extends and the completing round empties; a round with calls
 * in between gets only refusals.
 */
#include "vertex/engine/cut_answers.hpp"

#include <nlohmann/json.hpp>

#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/evidence/function_refusals.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {

using nlohmann::json;

using records::member;

void open_or_extend_continuation(TurnState& state, const json& result) {
  if (const json& content = member(result, "content"); content.is_string()) {
    state.document_text += content.get_ref<const std::string&>();
  }
  state.contents.push_back(user_text_message(kContinuationInstruction));
}

void refuse_calls_during_continuation(TurnState& state, const json& result) {
  // The model message goes first because function responses answer the calls in the message before
  // them.
  state.contents.push_back(model_message(member(result, "parts")));
  state.contents.push_back(
      json{{"role", "user"}, {"parts", function_response_text_only_continuation(state.round.round_calls)}});
}

void complete_continued_answer(TurnState& state, json& result) {
  if (const json& content = member(result, "content"); content.is_string()) {
    state.document_text += content.get_ref<const std::string&>();
  }
  result["content"] = state.document_text;
  result["parts"] = json::array({json{{"text", state.document_text}}});
  result["output_continuation"] = json{{"reason", "PROVIDER_MAX_TOKENS"}, {"complete_text_retained", true}};
  // Cleared only after both copies into the result; text left here would be put in front of the
  // next cut answer.
  state.document_text.clear();
}

}  // namespace kavro::vertex
