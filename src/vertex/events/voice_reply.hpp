#pragma once
// The spoken reply of a dictated message, and the voice-aware sink that keeps its text in step
// with what the interface shows, so that narration can read the reply aloud while it streams.
#include <cstdint>
#include <memory>
#include <string>

#include "common/guarded.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// The whole record sits under one lock (VoiceReplyHandle).
struct VoiceReply {
  std::string text;                 // the reply text that narration reads aloud
  std::uint64_t narrated_chars = 0;  // characters at the start of `text` narration has taken
  std::uint64_t message_index = 0;   // the index the reply message will take in the chat
  bool failed = false;               // the text is incomplete
  bool finished = false;             // the turn has ended
  bool ready_sent = false;           // "voice_reply_ready" went out
};

using SharedVoiceReply = common::Guarded<VoiceReply>;

// The voice text is capped at this many bytes; a fragment that would pass it is dropped whole.
inline constexpr std::size_t kVoiceTextLimit = 262'144;

// Applies a replacement of the shown text to the voice text. With `prefix` the first
// `narrated_chars` characters of `text`: a replacement that begins with the prefix becomes the
// text; a text that already ends with the replacement stays; otherwise the text becomes the
// prefix followed by the replacement.
void stream_text_delta(VoiceReply& reply, const std::string& replacement);

// Without a reply, passes every message on untouched. With one: `stream_reset` cuts the voice
// text to its narrated prefix; `stream_replace` applies stream_text_delta; `text` is appended
// within kVoiceTextLimit (else `failed` is set). The first non-empty `stream_replace` or `text`
// first sends {"message_index", "stage": "voice_reply_ready"} on `target`, once. Then the
// message is passed on. A poisoned reply lock skips the voice work only.
EventChannel voice_aware_sink(std::shared_ptr<SharedVoiceReply> reply, EventChannel target);

}  // namespace kavro::vertex
