#pragma once
// One segment spoken by the cloud speech model: the request context the caller owns, the
// streamed request (token, send, read; no retry) and the record of the audio it produced.
//
// SpeechChunk, the JSON object of a produced segment (keys in byte order): audio_sha256, bytes,
// done, duration_ms, first_audio_ms (null without audio), format "PCM_S16LE_MONO_24000", model,
// next_offset, source_sha256, status "GENERATED_STREAMED_AUDIO", storage "MEMORY_ONLY", usage,
// voice. Both times count from the start of the narration call.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "records/json_value.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/voice/voice_services.hpp"

namespace kavro::vertex::voice {

inline constexpr std::string_view kSpeechModel = "gemini-3.8-flash-lite-tts";
inline constexpr std::string_view kSpeechVoice = "Kore";
inline constexpr std::string_view kSpeechFormat = "PCM_S16LE_MONO_24000";
inline constexpr std::string_view kSpeechStyle =
    "Clear, natural and calm narration. Preserve the original language and wording.";
inline constexpr std::chrono::seconds kSpeechTimeout{90};

// What the caller hands over. The caller owns every slot; the request writes the usage, finish
// and audio byte slots while it runs, and the caller reads them afterwards, also after a failure.
struct SpeechRequestContext {
  common::CancelFlag stop;                      // the segment's stop request
  std::string speech_text;                      // the cleaned segment text
  std::chrono::steady_clock::time_point start;  // when the narration call began
  std::string source_sha256;
  std::uint64_t next_offset = 0;
  bool done = false;
  EventChannel channel;               // receives the audio events
  records::JsonValue usage;           // the latest usage object of the answer (null before)
  std::string finish;                 // the latest finish reason of the answer
  std::uint64_t audio_bytes = 0;      // audio bytes accepted so far
};

// "/v1/projects/{project}/locations/global/publishers/google/models/{model}:streamGenerateContent?alt=sse"
// with the service project of the build and the speech model.
std::string speech_request_target();

// The request body for `speech_text`.
nlohmann::json speech_request_body(std::string_view speech_text);

// Whether an ended answer gave a whole segment: with audio, only a "STOP" finish and a leftover
// of spaces, tabs, carriage returns and line feeds; without audio, never.
std::optional<std::string> speech_narration_status_text(std::string_view finish, std::string_view leftover,
                                                        std::uint64_t audio_bytes);

// Speaks one segment: the SpeechChunk, or one failure sentence. Every wait (the token, the
// answer's head, each piece of its body) watches the stop flag every 80 ms.
std::expected<nlohmann::json, std::string> synthesize_speech_segment(const VoiceServices& services,
                                                                     SpeechRequestContext& context);

}  // namespace kavro::vertex::voice
