/*
 * Keeps the text of a spoken reply in step with the messages that pass, without taking back what
 * narration has already read. The voice text is updated under the reply's lock, and the ready
 * notice goes out under it too; the message itself follows after the lock is released.
 */
#include "vertex/events/voice_reply.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "vertex/events/turn_event_messages.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Counts characters, so the cut does not split a multi-byte one.
std::string narrated_prefix(const VoiceReply& reply) {
  return std::string(common::first_scalars(reply.text, static_cast<std::size_t>(reply.narrated_chars)));
}

// The flag is set first and the result ignored: a failed notice is not repeated and does not stop
// the message.
void announce_once(VoiceReply& reply, const EventChannel& target) {
  if (reply.ready_sent) return;
  reply.ready_sent = true;
  (void)target.deliver(json{{"message_index", reply.message_index}, {"stage", kStageVoiceReplyReady}});
}

}  // namespace

// With "Hola mundo" and 4 characters narrated, "Hola Ana" becomes the text, "mundo" changes
// nothing, and " Ana" gives "Hola Ana" by way of the prefix.
void stream_text_delta(VoiceReply& reply, const std::string& replacement) {
  std::string prefix = narrated_prefix(reply);
  if (replacement.starts_with(prefix)) {
    reply.text = replacement;
  } else if (reply.text.ends_with(replacement)) {
    return;
  } else {
    reply.text = std::move(prefix) + replacement;
  }
}

EventChannel voice_aware_sink(std::shared_ptr<SharedVoiceReply> reply, EventChannel target) {
  return EventChannel([reply = std::move(reply), target = std::move(target)](const json& message) -> EventDelivery {
    if (!message.is_object()) return {};
    if (reply) {
      auto held = reply->lock();
      if (!held.poisoned()) {
        VoiceReply& voice = *held;
        // Reset, replacement and fragment are applied in this order, so one message may clear the
        // text and then add to it.
        if (const auto reset = message.find("stream_reset"); reset != message.end() && *reset == true) {
          voice.text = narrated_prefix(voice);
        }
        if (const auto replace = message.find("stream_replace"); replace != message.end() && replace->is_string()) {
          const auto& replacement = replace->get_ref<const std::string&>();
          stream_text_delta(voice, replacement);
          if (!replacement.empty()) announce_once(voice, target);
        }
        if (const auto text = message.find("text"); text != message.end() && text->is_string()) {
          const auto& fragment = text->get_ref<const std::string&>();
          // At 262,000 bytes a fragment of 144 still fits; one of 145 is dropped and marks the
          // reply as failed.
          if (voice.text.size() + fragment.size() > kVoiceTextLimit) {
            voice.failed = true;
          } else {
            voice.text += fragment;
          }
          if (!fragment.empty()) announce_once(voice, target);
        }
      }
    }
    return target.deliver(message);
  });
}

}  // namespace kavro::vertex
