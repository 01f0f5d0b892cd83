#pragma once
// The sinks of a live document: the streamed text of a writing step becomes the panel's
// document messages instead of chat text. The document writer writes a document in one go; the
// document design writes it section by section and keeps the finished sections, so that a
// restarted section only drops its own text from the panel.
#include <memory>
#include <string>

#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// A `text` string is appended to `document` (skipped when poisoned) and sent on as
// {"document_delta": {id, text}}; otherwise a `stream_reset` true clears `document` and sends
// {"document_reset": {id}}; any other message is passed on. Returns the result of its send.
EventChannel document_writer_sink(std::string document_id, std::shared_ptr<SharedText> document, EventChannel target);

// As the writer sink with the current section's text in `section`; after the reset it also
// sends {"document_delta": {id, text: `document_so_far`}} (empty when that lock was poisoned),
// so the panel shows every finished section again.
EventChannel document_design_sink(std::string document_id, std::shared_ptr<SharedText> section,
                                  std::shared_ptr<SharedText> document_so_far, EventChannel target);

}  // namespace kavro::vertex
