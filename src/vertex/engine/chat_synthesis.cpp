/*
 * Chooses the text that counts as the turn's document and has a model compose a short chat message
 * to go with it. The choice is made first and without side effects, so a turn with no document
 * costs no call and sends no status. The message is an extra: when it cannot be composed, the
 * answer stays as it was.
 */
#include "vertex/engine/chat_synthesis.hpp"

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "response_delivery/delivery_decision.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/generation/document_chat_message.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;
namespace capability = records::capability;

// Searches newest first, so a later report wins over an earlier one. With the limit of 800
// characters a report of exactly 800 is passed over and one of 801 is taken, because of the + 1;
// the answer's own threshold has no such addition, so 2,501 characters are enough.
std::optional<std::string> synthesis_document(const TurnState& state, const json& answer) {
  for (auto it = state.observations.rbegin(); it != state.observations.rend(); ++it) {
    if (it->status == records::OperationStatus::COMPLETED &&
        response_delivery::report_deliverable_detect(it->proposal.capability, it->proposal.path) &&
        common::has_at_least_scalars(it->proposal.text, kSynthesisDocumentCharacters + 1)) {
      return it->proposal.text;
    }
  }
  for (const auto& operation : state.observations) {
    if (operation.status == records::OperationStatus::COMPLETED &&
        operation.proposal.capability == capability::kWriteFile) {
      // Reached when no report was long enough. A completed file write then rules out the answer
      // as the document, however long it is.
      return std::nullopt;
    }
  }
  const auto content = answer.is_object() ? answer.find("content") : answer.end();
  if (!answer.is_object() || content == answer.end() || !content->is_string()) return std::nullopt;
  const auto& text = content->get_ref<const std::string&>();
  if (!response_delivery::document_delivery_wanted(state.inputs.user_message.text, text, false)) return std::nullopt;
  if (!common::has_at_least_scalars(text, kSynthesisAnswerCharacters)) return std::nullopt;
  return text;
}

void add_chat_synthesis(TurnState& state, json& answer) {
  auto document = synthesis_document(state, answer);
  if (!document || state.inputs.cloud == nullptr) return;
  state.send(json{{"kind", turn_event_kind::kStatus}, {"stage", kStageChatSummary}});
  std::string note;
  // The note carries the answer's text only when it differs from the document. When the answer is
  // itself the document the note stays empty, so the same text is not passed twice.
  if (auto content = answer.find("content"); content != answer.end() && content->is_string() &&
                                              content->get_ref<const std::string&>() != *document) {
    note = content->get<std::string>();
  }
  auto message = compose_document_chat_message(*state.inputs.cloud, state.clock, state.inputs.access_token,
                                               state.inputs.model, *document, note, state.inputs.cancel_flag.get());
  // Frees the document's text, which may be long, as soon as the call is done with it.
  document.reset();
  if (!message) return;
  if (auto tokens = usage_total_tokens(message->usage.get())) {
    state.turn_total_tokens = common::saturating_add(state.turn_total_tokens, *tokens);
  }
  answer["chat_synthesis"] = std::move(message->message);
}

}  // namespace kavro::vertex
