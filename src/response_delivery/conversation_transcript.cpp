#include "response_delivery/conversation_transcript.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/json_members.hpp"
#include "records/message_role.hpp"

namespace kavro::response_delivery {
namespace {

constexpr std::size_t kUserMessageCharacters = 1'500;
constexpr std::size_t kOtherMessageCharacters = 1'200;

}  // namespace

std::string conversation_memory_transcript(const records::Conversation& conversation) {
  std::string out = "### Conversación " + conversation.id + " · «" + conversation.name + "»\n";
  for (const auto& value : conversation.messages) {
    const nlohmann::json& message = value.get();
    const bool from_user = records::text_is(records::member(message, "role"), records::message_role::kUser);
    std::string_view text;
    if (from_user) {
      text = records::text_or_empty(records::member(message, "content"));
    } else if (const auto summary = records::text_of(records::member(records::member(message, "presentation"), "chat_summary"))) {
      text = *summary;
    } else {
      text = records::text_or_empty(records::member(message, "content"));
    }
    const std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty()) continue;
    out += from_user ? "Persona: " : "KAVRO: ";
    out += common::first_scalars(trimmed, from_user ? kUserMessageCharacters : kOtherMessageCharacters);
    out += '\n';
    if (common::has_at_least_scalars(out, kTranscriptMaxCharacters + 1)) break;
  }
  return std::string(common::first_scalars(out, kTranscriptMaxCharacters));
}

}  // namespace kavro::response_delivery
