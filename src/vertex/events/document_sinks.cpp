/*
 * Converts a writing step's stream into document messages while keeping a copy of the text in
 * shared buffers. Both sinks test a message in the same order: text, then reset, then pass it
 * through. The buffer changes before the send, so a failed delivery still leaves the text
 * recorded. Each lock is released before the target is called.
 */
#include "vertex/events/document_sinks.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "vertex/events/turn_event_messages.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

void append(SharedText* text, const std::string& fragment) {
  if (text == nullptr) return;
  auto held = text->lock();
  if (!held.poisoned()) *held += fragment;
}

void clear(SharedText* text) {
  if (text == nullptr) return;
  auto held = text->lock();
  if (!held.poisoned()) held->clear();
}

std::optional<std::string> text_of(const json& message) {
  const auto text = message.find("text");
  if (text == message.end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

bool is_reset(const json& message) {
  const auto reset = message.find("stream_reset");
  // Only the JSON boolean true matches; a number 1 or the string "true" is no reset.
  return reset != message.end() && *reset == true;
}

}  // namespace

EventChannel document_writer_sink(std::string document_id, std::shared_ptr<SharedText> document, EventChannel target) {
  return EventChannel([id = std::move(document_id), document = std::move(document),
                       target = std::move(target)](const json& message) -> EventDelivery {
    // A message that is not an object is dropped here and reported as delivered.
    if (!message.is_object()) return {};
    // Text wins over a reset: a message holding both is appended and its stream_reset is ignored.
    if (auto fragment = text_of(message)) {
      append(document.get(), *fragment);
      return target.deliver(document_delta_message(id, *fragment));
    }
    if (is_reset(message)) {
      clear(document.get());
      return target.deliver(document_reset_message(id));
    }
    return target.deliver(message);
  });
}

EventChannel document_design_sink(std::string document_id, std::shared_ptr<SharedText> section,
                                  std::shared_ptr<SharedText> document_so_far, EventChannel target) {
  return EventChannel([id = std::move(document_id), section = std::move(section), so_far = std::move(document_so_far),
                       target = std::move(target)](const json& message) -> EventDelivery {
    if (!message.is_object()) return {};
    if (auto fragment = text_of(message)) {
      append(section.get(), *fragment);
      return target.deliver(document_delta_message(id, *fragment));
    }
    if (is_reset(message)) {
      clear(section.get());
      (void)target.deliver(document_reset_message(id));
      // The finished text is copied in an inner block so the lock is not held during the send. If
      // "A" is finished and "B" was half streamed, the panel is emptied and then receives "A"
      // again. This sink only reads that buffer; its owner has to add each finished section.
      std::string finished;
      if (so_far) {
        auto held = so_far->lock();
        if (!held.poisoned()) finished = *held;
      }
      return target.deliver(document_delta_message(id, finished));
    }
    return target.deliver(message);
  });
}

}  // namespace kavro::vertex
