#pragma once
// The short chat message that goes with a document-like final answer: the document is the text
// of the newest completed report operation of more than 800 characters, else (when no file was
// written and the answer should be delivered as a document) the answer itself of at least 2,501
// characters. The message is composed by one model call; its tokens count in the turn's total.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The document the chat message would accompany, or none.
std::optional<std::string> synthesis_document(const TurnState& state, const nlohmann::json& answer);

// Sets the answer's `chat_synthesis` when a document was chosen and a message was composed.
void add_chat_synthesis(TurnState& state, nlohmann::json& answer);

}  // namespace kavro::vertex
