#pragma once
// The event channel of a turn. While a chat command runs, every progress line, streamed text,
// plan, media item and live-document fragment of its turn goes to the interface as one JSON
// object on the command's channel (the interface tells the kinds apart by their keys alone).
//
// A channel wraps one message callback: it takes the message and reports delivery, or the
// reason it failed (the page's channel is gone, a sink could not record). Copies of a channel
// share the callback and whatever state it captured. Senders treat a failed delivery as
// harmless: they drop the error and carry on.
//
// Channels stack: a sink is a channel whose callback looks at each message, records what its
// owner needs, and then passes the message on to the channel it wraps (or a converted message,
// or nothing).
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/guarded.hpp"

namespace kavro::vertex {

// Success, or the text of a failed delivery.
using EventDelivery = std::expected<void, std::string>;

class EventChannel {
 public:
  using Callback = std::function<EventDelivery(const nlohmann::json& message)>;

  // A channel with no callback: every message is dropped and reported delivered.
  EventChannel() = default;
  explicit EventChannel(Callback callback);

  // Hands `message` to the callback; a callback that throws reports the failure as its text.
  EventDelivery deliver(const nlohmann::json& message) const;

 private:
  std::shared_ptr<const Callback> callback_;
};

// The text of a message that cannot be written as JSON text (a string that is not UTF-8).
inline constexpr const char* kEventNotSerialisable = "Evento no serializable";

// The one send of every sender: a message that cannot be written as JSON text fails with
// kEventNotSerialisable without reaching the callback; otherwise the callback's outcome.
EventDelivery on_event_channel_send(const EventChannel& channel, const nlohmann::json& message);

// A channel whose callback drops every message and reports success: for model calls whose
// progress must not reach the interface.
EventChannel silent_channel();

// A text under its own lock, shared between a sink that fills it and the owner that reads or
// empties it after (or, for the streamed text of a model call, between attempts).
using SharedText = common::Guarded<std::string>;

// The recording channel (text capture): for every message that is an object whose `text` is a
// string, appends that string to `text` (skipped when the lock was poisoned); then forwards the
// message unchanged to `target` and reports the target's outcome.
EventChannel recording_channel(std::shared_ptr<SharedText> text, EventChannel target);

}  // namespace kavro::vertex
