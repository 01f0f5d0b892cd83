/*
 * Turns a finished document and the agent's note into a single user message for the model, and
 * accepts the reply only when it is long enough to show. The composer builds the prompt, runs it
 * through stream_generate_future and then checks the result one condition at a time. A failed
 * check ends in nothing, so the caller gets a usable message or none.
 */
#include "vertex/generation/document_chat_message.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/thinking_level.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/generation/generation_driver.hpp"

namespace kavro::vertex {

std::string document_chat_prompt(std::string_view document_text, std::string_view agent_note) {
  std::string prompt(kDocumentChatInstruction);
  prompt += "\n\nNota final del agente:\n";
  // The note and the document are cut separately, so a long note never takes room from the
  // document: a note of 5,000 characters gives its first 4,000.
  prompt += common::first_scalars(agent_note, kNoteExcerptChars);
  prompt += "\n\nDocumento:\n";
  prompt += common::first_scalars(document_text, kDocumentExcerptChars);
  return prompt;
}

std::optional<DocumentChatMessage> compose_document_chat_message(CloudConnection& cloud, common::WaitClock& clock,
                                                                 std::string_view access_token, std::string_view model,
                                                                 std::string_view document_text,
                                                                 std::string_view agent_note,
                                                                 const std::atomic<bool>* stop_flag) {
  const nlohmann::json contents = nlohmann::json::array(
      {nlohmann::json{{"parts", nlohmann::json::array({nlohmann::json{{"text", document_chat_prompt(document_text, agent_note)}}})},
                      {"role", "user"}}});
  GenerationCall call;
  call.access_token = std::string(access_token);
  call.model = std::string(model);
  call.thinking_level = records::thinking_level::kLow;
  call.stop_flag = stop_flag;
  call.events = silent_channel();
  auto result = stream_generate_future(cloud, clock, contents, std::move(call));
  if (!result || !result->is_object()) return std::nullopt;
  const auto content = result->find("content");
  if (content == result->end() || !content->is_string()) return std::nullopt;
  // A view into the string held by `result`; the return copies it before `result` goes away.
  const std::string_view trimmed = common::trim_unicode_whitespace(content->get_ref<const std::string&>());
  // Measured after trimming, so 59 characters padded with spaces are refused and 60 pass.
  if (!common::has_at_least_scalars(trimmed, kChatMessageMinChars)) return std::nullopt;
  const auto usage = result->find("usage");
  return DocumentChatMessage{std::string(trimmed), usage == result->end() ? records::JsonValue() : records::JsonValue(*usage)};
}

}  // namespace kavro::vertex
