#include "vertex/events/shown_text_sink.hpp"

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"

namespace kavro::vertex {

EventChannel shown_text_channel(EventChannel target) {
  auto shown = std::make_shared<SharedText>();
  return EventChannel([shown = std::move(shown), target = std::move(target)](const nlohmann::json& message) -> EventDelivery {
    if (!message.is_object()) return target.deliver(message);
    auto text = shown->lock();
    // A lock left by an exception holds a text that may not be the window's: every message goes.
    const bool known = !text.poisoned();
    const std::string* replacement = records::text_member(message, "stream_replace");
    if (known && replacement != nullptr && message.size() == 1 && *replacement == *text) return {};
    EventDelivery delivered = target.deliver(message);
    if (!delivered) return delivered;
    // The page applies a message's members in this order: the reset, the replacement, the piece.
    if (const auto reset = message.find("stream_reset"); reset != message.end() && *reset == true) text->clear();
    if (replacement != nullptr) *text = *replacement;
    if (const std::string* piece = records::text_member(message, "text")) *text += *piece;
    return delivered;
  });
}

}  // namespace kavro::vertex
