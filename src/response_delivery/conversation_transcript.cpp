/*
 * Turns a stored conversation into a short text under a heading with its id and name. Each message
 * is read from its raw stored text, given a speaker label and cut to a limit of its own, before
 * the whole is cut once more. Messages whose chosen text is blank leave no line.
 */
#include "response_delivery/conversation_transcript.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "common/utf8.hpp"
#include "records/json_text_members.hpp"
#include "records/message_role.hpp"

namespace kavro::response_delivery {
namespace {

constexpr std::size_t kUserMessageCharacters = 1'500;
constexpr std::size_t kOtherMessageCharacters = 1'200;

}  // namespace

std::string conversation_memory_transcript(const records::Conversation& conversation) {
  std::string out = "### Conversación " + conversation.id + " · «" + conversation.name + "»\n";
  // Read from each message's stored text: the transcript of a long history builds no trees.
  constexpr std::array<std::string_view, 3> kKeys{"content", "presentation", "role"};
  constexpr std::array<std::string_view, 1> kSummary{"chat_summary"};
  // The buffers stay alive across the loop because views taken from a message may point into them
  // until its line is appended.
  std::string rewritten;
  std::string role_buffer;
  std::string summary_buffer;
  std::string content_buffer;
  for (const auto& value : conversation.messages) {
    std::array<std::string_view, kKeys.size()> raw;
    (void)records::held_object_member_texts(value, kKeys, raw, rewritten);
    // These names must follow the order of kKeys, since the texts are bound by position.
    const auto& [content, presentation, role] = raw;
    const bool from_user = records::string_of_text(role, role_buffer) == records::message_role::kUser;
    std::optional<std::string_view> text;
    if (!from_user) {
      std::array<std::string_view, 1> summary;
      if (records::canonical_object_member_texts(presentation, kSummary, summary)) {
        text = records::string_of_text(summary[0], summary_buffer);
      }
    }
    // An empty chat_summary still counts as a text, so the content is not used and the message is
    // skipped below.
    if (!text) text = records::string_of_text(content, content_buffer).value_or(std::string_view());
    const std::string_view trimmed = common::trim_unicode_whitespace(*text);
    if (trimmed.empty()) continue;
    out += from_user ? "Persona: " : "KAVRO: ";
    out += common::first_scalars(trimmed, from_user ? kUserMessageCharacters : kOtherMessageCharacters);
    out += '\n';
    // Stops once the text is past the limit. The final cut would give the same result, so this
    // only saves work on long histories.
    if (common::has_at_least_scalars(out, kTranscriptMaxCharacters + 1)) break;
  }
  return std::string(common::first_scalars(out, kTranscriptMaxCharacters));
}

}  // namespace kavro::response_delivery
