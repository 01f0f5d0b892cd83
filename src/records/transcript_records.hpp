#pragma once
// Plain transcripts of who said what: the records of the conversation export and the contents a
// Gemini request is built from. Only the person's and the assistant's words are kept. Free JSON
// objects (keys written in byte order); inputs are left unchanged; nothing fails.
#include <span>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/conversation.hpp"

namespace kavro::records {

// {content (copied as it is, null when missing), role} for a stored message whose "role" is the
// text "user" or "assistant"; nothing for any other.
std::optional<nlohmann::json> visible_message_record(const nlohmann::json& message);

// {id, messages (the visible message records, in order), name}.
nlohmann::json visible_conversation_record(const Conversation& conversation);

// The records of every conversation when `all`, otherwise of those whose id is `id` byte for
// byte, in stored order (an unknown id gives an empty list).
nlohmann::json visible_conversation_records(std::span<const Conversation> conversations, std::string_view id, bool all);

// {parts [{text: content}], role}: "model" for the role "assistant" exactly, "user" for any other.
// The caller leaves out the messages whose role is "system".
nlohmann::json provider_content_from_message(std::string_view role, std::string_view content);

}  // namespace kavro::records
