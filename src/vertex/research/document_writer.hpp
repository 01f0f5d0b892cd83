#pragma once
// The one-call document writer: a whole document streamed into the document panel by one model
// request, continued after an output cut up to four calls in all; and the notice that stands in
// for a document whose writing a resource limit cut off. The caller stores the finished text
// and sends `document_done` or `document_failed`.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vertex/events/event_channel.hpp"
#include "vertex/research/model_access.hpp"

namespace kavro::vertex::research {

inline constexpr std::uint64_t kDocumentOutputTokens = 32'768;
inline constexpr int kDocumentMaxCalls = 4;

struct DocumentJob {
  ModelAccess access;
  nlohmann::json contents = nlohmann::json::array();  // the conversation's contents; the writer appends to it
  std::string brief;
  std::string id;     // the panel document id
  std::string title;  // trimmed by the caller
  EventChannel channel;
  // When given, receives what the panel was sent of the document when a call fails: the earlier
  // calls' text and the failed call's streamed text.
  std::string* unfinished = nullptr;
};

struct WrittenDocument {
  std::string text;
  std::uint64_t tokens = 0;
};

// Sends `document_start`, asks for the whole document and streams it into the panel; after a
// MAX_TOKENS cut asks to continue, at most four calls. The text of every call in order, taken
// out of a fenced Markdown block that makes up most of it, trimmed, with "# <title>" and a blank
// line in front when it does not begin with "#" (an empty text stays empty). A failed call's
// error unchanged; "Documento ocupado" when the live buffer's lock was poisoned.
std::expected<WrittenDocument, std::string> write_document(DocumentJob job);

// `message` with "content" set to the partial-document notice around `text` and
// "unfinished_document_characters" to its characters; unchanged when `text` is empty.
nlohmann::json partial_document_notice(nlohmann::json message, std::string_view text);

// The channel a writer's stream call gets: `sink` behind a capture of the streamed text
// (`capture`, which the driver empties before a repeat, sending the reset through the sink).
EventChannel captured_sink(const std::shared_ptr<SharedText>& capture, EventChannel sink);

}  // namespace kavro::vertex::research
