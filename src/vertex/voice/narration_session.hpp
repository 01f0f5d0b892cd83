#pragma once
// The narration session of a dictated message: the mirror of the chat's live reply, filled by
// the turn's voice-aware sink while the reply streams and read by narration, so that reading
// aloud can begin before the reply is finished.
#include <cstdint>
#include <memory>
#include <string>

#include "common/guarded.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex::voice {

// The whole record sits under one lock (SharedNarrationSession). A new session has empty text,
// all numbers 0 and all flags false.
struct NarrationSession {
  std::string text;                   // the reply text as streamed so far
  std::uint64_t narrated_offset = 0;  // characters before it were read aloud and never change
  std::uint64_t message_index = 0;    // the index the reply takes in the chat's messages
  bool reading_open = false;          // a narration of this reply is under way and has more to read
  bool text_complete = false;         // the turn has ended: `text` is final
  bool interrupted = false;           // the turn failed, or the reply outgrew the session
  bool cancelled = false;             // the person stopped the narration of this reply
  bool ready_announced = false;       // "voice_reply_ready" went out
};

using SharedNarrationSession = common::Guarded<NarrationSession>;

// The session text is capped at this many bytes; a fragment that would pass it is dropped whole.
inline constexpr std::size_t kSessionTextLimit = 262'144;

// Applies a replacement of the shown text to the session text. With `prefix` the first
// `narrated_offset` characters of `text`: a replacement that begins with the prefix becomes the
// text; a text that already ends with the replacement stays; otherwise the text becomes the
// prefix followed by the replacement.
void stream_text_delta(NarrationSession& session, const std::string& replacement);

// Without a session, passes every message on untouched. With one: `stream_reset` cuts the text
// to its narrated prefix; `stream_replace` applies stream_text_delta; `text` is appended within
// kSessionTextLimit (else `interrupted` is set). The first non-empty `stream_replace` or `text`
// first sends {"message_index", "stage": "voice_reply_ready"} on `target`, once. Then the
// message is passed on. A poisoned session lock skips the voice work only.
EventChannel voice_aware_sink(std::shared_ptr<SharedNarrationSession> session, EventChannel target);

}  // namespace kavro::vertex::voice
