#pragma once
// The compact transcript of one conversation that the memory map hands to the model keeping the
// user's memory. An answer delivered as a document counts by the chat text the user saw, not by
// the whole document, so a long report does not crowd out the rest of the conversation.
#include <cstddef>
#include <string>

#include "records/conversation.hpp"

namespace kavro::response_delivery {

inline constexpr std::size_t kTranscriptMaxCharacters = 12'000;

// "### Conversación {id} · «{name}»", then one line per message with text: "Persona: " and at most
// 1,500 characters of a user message's content, or "KAVRO: " and at most 1,200 characters of any
// other message's "presentation"."chat_summary" (when it is a text, even empty) or content,
// trimmed. The whole is cut at 12,000 characters, without a mark.
std::string conversation_memory_transcript(const records::Conversation& conversation);

}  // namespace kavro::response_delivery
