/*
 * Streams a document from the model into the panel and returns its cleaned-up text. write_document
 * builds the request, then repeats it with the conversation so far for as long as the output limit
 * cuts the answer and calls remain. `document` gathers the finished calls while `live` holds the
 * call in progress, so the two together are what a failure can hand back.
 */
#include "vertex/research/document_writer.hpp"

#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "response_delivery/fenced_document.hpp"
#include "vertex/events/document_sinks.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/generation_driver.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/generation/finish_reason.hpp"

namespace kavro::vertex::research {

using nlohmann::json;

EventChannel captured_sink(const std::shared_ptr<SharedText>& capture, EventChannel sink) {
  return recording_channel(capture, std::move(sink));
}

std::expected<WrittenDocument, std::string> write_document(DocumentJob job) {
  (void)on_event_channel_send(job.channel, document_start_message(job.id, job.title));
  std::string prompt(texts::kDocumentAsk);
  prompt.append(job.title).append(texts::kDocumentAskRules).append(texts::kBlueprintStyleText);
  prompt.append(texts::kDocumentAskClose).append(job.brief);
  // The push_back below needs an array; anything else is replaced by an empty conversation.
  if (!job.contents.is_array()) job.contents = json::array();
  job.contents.push_back(content_record("user", prompt));

  auto live = std::make_shared<SharedText>();
  auto capture = std::make_shared<SharedText>();
  GenerationCall call;
  call.max_output_tokens = kDocumentOutputTokens;
  call.access_token = job.access.access_token;
  call.model = job.access.model;
  call.thinking_level = "LOW";
  call.stop_flag = job.access.stop_flag;
  call.events = captured_sink(capture, document_writer_sink(job.id, live, job.channel));
  call.streamed_text = capture;

  WrittenDocument written;
  std::string document;
  for (int calls = 1;; ++calls) {
    auto streamed = stream_generate(*job.access.cloud, *job.access.clock, job.contents, call);
    if (!streamed) {
      if (job.unfinished != nullptr) {
        // `live` is emptied after each finished call, so adding it to `document` repeats nothing.
        // A poisoned buffer adds no text.
        auto held = live->lock();
        *job.unfinished = document + (held.poisoned() ? std::string() : *held);
      }
      return std::unexpected(std::move(streamed.error()));
    }
    const json& answer = *streamed;
    written.tokens = common::saturating_add(written.tokens, answer_usage_tokens(answer));
    const std::string content = answer_content(answer);
    document += content;
    // Both buffers must be empty before the next call; otherwise a later failure would report this
    // call's text twice.
    for (const auto& text : {live, capture}) {
      auto held = text->lock();
      if (held.poisoned()) return std::unexpected(std::string(texts::kDocumentBusy));
      held->clear();
    }
    const bool cut = finish_reason_of(answer.value("finish_reason", json())) == FinishReason::MAX_TOKENS;
    // After the fourth call the text is returned as it stands, even if it was cut again.
    if (!cut || calls >= kDocumentMaxCalls) break;
    // The model sees its own partial text as its turn, then the request to continue.
    job.contents.push_back(content_record("model", content));
    job.contents.push_back(content_record("user", texts::kDocumentContinue));
  }
  // The fence is looked for in the joined text, since it may open in one call and close in
  // another.
  std::string body(common::trim_unicode_whitespace(response_delivery::markdown_fence_block_extract(document)));
  if (!body.empty() && !body.starts_with("#")) body = "# " + job.title + "\n\n" + body;
  written.text = std::move(body);
  return written;
}

// A `message` that is not an object is replaced by a new one, but only when there is text to
// report.
json partial_document_notice(json message, std::string_view text) {
  if (text.empty()) return message;
  if (!message.is_object()) message = json::object();
  message["content"] = std::string(texts::kPartialDocumentOpening) + std::string(text) +
                       std::string(texts::kPartialDocumentClosing);
  message["unfinished_document_characters"] = common::scalar_count(text);
  return message;
}

}  // namespace kavro::vertex::research
