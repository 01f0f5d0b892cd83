/*
 * Carries turn messages to a callback and turns whatever happens there into an EventDelivery
 * value. Senders enter through on_event_channel_send, which checks the whole message first;
 * deliver itself does not check, so a sink forwarding through it skips a second walk over the
 * JSON.
 */
#include "vertex/events/event_channel.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

// Whether the value can be written as JSON text: every string, keys included, is UTF-8.
// (Non-finite numbers are written as null and never fail.)
bool writable_as_text(const nlohmann::json& value) {
  if (value.is_string()) return common::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!common::is_valid_utf8(key) || !writable_as_text(member)) return false;
    }
    return true;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!writable_as_text(element)) return false;
    }
  }
  return true;
}

}  // namespace

// An empty callback is stored as a null pointer, so it behaves like a default channel. Wrapped as
// it is, calling it would throw and each delivery would be reported as failed.
EventChannel::EventChannel(Callback callback)
    : callback_(callback ? std::make_shared<const Callback>(std::move(callback)) : nullptr) {}

EventDelivery EventChannel::deliver(const nlohmann::json& message) const {
  if (!callback_) return {};
  // Exceptions stop at each channel, so in a stack the outer sink receives its target's throw as
  // an ordinary failed result.
  try {
    return (*callback_)(message);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("Canal de eventos no disponible"));
  }
}

EventDelivery on_event_channel_send(const EventChannel& channel, const nlohmann::json& message) {
  if (!writable_as_text(message)) return std::unexpected(std::string(kEventNotSerialisable));
  return channel.deliver(message);
}

EventChannel silent_channel() {
  return EventChannel([](const nlohmann::json&) -> EventDelivery { return {}; });
}

EventChannel recording_channel(std::shared_ptr<SharedText> text, EventChannel target) {
  return EventChannel([text = std::move(text), target = std::move(target)](const nlohmann::json& message) {
    if (text && message.is_object()) {
      const auto found = message.find("text");
      if (found != message.end() && found->is_string()) {
        // The lock ends with this block, before the target runs; a poisoned lock skips the
        // recording but not the forwarding.
        auto held = text->lock();
        if (!held.poisoned()) *held += found->get_ref<const std::string&>();
      }
    }
    return target.deliver(message);
  });
}

}  // namespace kavro::vertex
