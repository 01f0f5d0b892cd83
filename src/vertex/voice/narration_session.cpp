/*
 * Mirrors a streaming reply into a narration session while passing its messages on to the
 * interface. The sink applies each message to the session under its lock, and live narration reads
 * the same text and moves narrated_offset forward. Both rely on the prefix before that offset
 * staying unchanged.
 */
#include "vertex/voice/narration_session.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "vertex/events/turn_event_messages.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

std::string narrated_prefix(const NarrationSession& session) {
  return std::string(common::first_scalars(session.text, static_cast<std::size_t>(session.narrated_offset)));
}

// Called with the session lock held, which makes the test and the setting of the flag one step.
void announce_once(NarrationSession& session, const EventChannel& target) {
  if (session.ready_announced) return;
  session.ready_announced = true;
  (void)target.deliver(json{{"message_index", session.message_index}, {"stage", kStageVoiceReplyReady}});
}

}  // namespace

// With "Hola. Que tal" and offset 5 the prefix is "Hola.": "Hola. Qué tal" replaces the text, "Que
// tal" changes nothing, and " Bien" gives "Hola. Bien".
void stream_text_delta(NarrationSession& session, const std::string& replacement) {
  std::string prefix = narrated_prefix(session);
  if (replacement.starts_with(prefix)) {
    session.text = replacement;
  } else if (session.text.ends_with(replacement)) {
    return;
  } else {
    session.text = std::move(prefix) + replacement;
  }
}

EventChannel voice_aware_sink(std::shared_ptr<SharedNarrationSession> session, EventChannel target) {
  return EventChannel([session = std::move(session), target = std::move(target)](const json& message) -> EventDelivery {
    if (!message.is_object()) return {};
    if (session) {
      auto held = session->lock();
      if (!held.poisoned()) {
        NarrationSession& voice = *held;
        // Reset, replacement and text are applied in this order, so a message with both a reset
        // and text first cuts and then appends.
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
          // At 262,140 bytes a fragment of 4 still fits and one of 5 is dropped; `interrupted`
          // then makes live_segment fail, so no text with a gap is read.
          if (voice.text.size() + fragment.size() > kSessionTextLimit) {
            voice.interrupted = true;
          } else {
            voice.text += fragment;
          }
          if (!fragment.empty()) announce_once(voice, target);
        }
      }
    }
    // Sent after the session lock is released, and after any ready announcement.
    return target.deliver(message);
  });
}

}  // namespace kavro::vertex::voice
