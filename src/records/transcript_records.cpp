/*
 * Builds JSON transcripts in layers: one function filters a message, the next collects the
 * messages that pass, and the last picks conversations by id or takes them all. A separate
 * function shapes a single message for a model request.
 */
#include "records/transcript_records.hpp"

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/message_role.hpp"

namespace kavro::records {

using nlohmann::json;

std::optional<json> visible_message_record(const json& message) {
  const json& role = member(message, "role");
  if (!text_is(role, message_role::kUser) && !text_is(role, message_role::kAssistant)) return std::nullopt;
  // A missing content is written as null, so each record has both keys.
  const json* content = find_member(message, "content");
  return json{{"content", content != nullptr ? *content : json(nullptr)}, {"role", role}};
}

json visible_conversation_record(const Conversation& conversation) {
  json messages = json::array();
  for (const auto& message : conversation.messages) {
    // Filtered messages leave no gap: user, system, assistant gives two entries.
    if (auto record = visible_message_record(message.get())) messages.push_back(std::move(*record));
  }
  return json{{"id", conversation.id}, {"messages", std::move(messages)}, {"name", conversation.name}};
}

json visible_conversation_records(std::span<const Conversation> conversations, std::string_view id, bool all) {
  json records = json::array();
  for (const auto& conversation : conversations) {
    // The scan goes on after a match.
    if (all || conversation.id == id) records.push_back(visible_conversation_record(conversation));
  }
  return records;
}

json provider_content_from_message(std::string_view role, std::string_view content) {
  return json{{"parts", json::array({json{{"text", content}}})},
              {"role", role == message_role::kAssistant ? "model" : "user"}};
}

}  // namespace kavro::records
