/*
 * Builds a turn's event channel in two layers: shown_text_channel wraps an inner channel that
 * passes messages to the sink, and a false from `send` becomes the delivery's error.
 */
#include "app/commands/turn_event_channel.hpp"

#include <nlohmann/json.hpp>

#include "vertex/events/shown_text_sink.hpp"

namespace kavro::app {

vertex::EventChannel turn_event_channel(std::optional<ChannelSink> sink) {
  if (!sink) return vertex::EventChannel();
  return vertex::shown_text_channel(
      vertex::EventChannel([sink = std::move(*sink)](const nlohmann::json& message) -> vertex::EventDelivery {
        if (!sink.send(message)) return std::unexpected(std::string(kChannelClosedText));
        return {};
      }));
}

}  // namespace kavro::app
