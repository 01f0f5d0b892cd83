#pragma once
// A chat command's per-call channel seen as the event channel its turn sends on.
#include <optional>

#include "vertex/events/event_channel.hpp"
#include "app/commands/call.hpp"

namespace kavro::app {

// The text of a delivery on a channel that has closed (its call was answered).
inline constexpr const char* kChannelClosedText = "Canal cerrado";

// Messages go to `sink` as they are, but the answer's text is not sent again whole when the window
// holds it already (shown_text_sink.hpp); once the call is answered each delivery fails with
// kChannelClosedText. Without a sink (the call passed no channel) every message is dropped.
vertex::EventChannel turn_event_channel(std::optional<ChannelSink> sink);

}  // namespace kavro::app
