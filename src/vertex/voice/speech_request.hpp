#pragma once
// One segment spoken by the cloud speech model: the request context the caller owns, the
// streamed request (token, send, read; no retry) and the record of the audio it produced.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/voice/voice_services.hpp"
#include "vertex/voice/voice_status.hpp"

namespace kavro::vertex::voice {

inline constexpr std::string_view kSpeechModel = "gemini-3.8-flash-lite-tts";
inline constexpr std::string_view kSpeechVoice = "Kore";
inline constexpr std::string_view kSpeechFormat = "PCM_S16LE_MONO_24000";
inline constexpr std::string_view kSpeechStyle =
    "Clear, natural and calm narration. Preserve the original language and wording.";
inline constexpr std::chrono::seconds kSpeechTimeout{90};

// A segment read aloud: for a produced segment every field (status "GENERATED_STREAMED_AUDIO",
// format "PCM_S16LE_MONO_24000", storage "MEMORY_ONLY"; both times count from the start of the
// narration call, the first audio's as soon as audio came, which a produced segment always
// has); for the short reply when nothing is left to read only bytes 0, done, next_offset and
// status.
struct SpokenSegment {
  std::optional<std::string> audio_sha256{};
  std::uint64_t bytes = 0;
  bool done = false;
  std::optional<std::uint64_t> duration_ms{};
  std::optional<std::uint64_t> first_audio_ms{};
  std::optional<std::string> format{};
  std::optional<std::string> model{};
  std::uint64_t next_offset = 0;
  std::optional<std::string> source_sha256{};
  SegmentStatus status = SegmentStatus::GENERATED_STREAMED_AUDIO;
  std::optional<std::string> storage{};
  std::optional<records::JsonValue> usage{};  // the answer's latest usage object, or null
  std::optional<std::string> voice{};
};
const records::RecordTable& record_table(std::type_identity<SpokenSegment>);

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

// Speaks one segment: the segment produced, or one failure sentence. Every wait (the token, the
// answer's head, each piece of its body) watches the stop flag every 80 ms.
std::expected<SpokenSegment, std::string> synthesize_speech_segment(const VoiceServices& services,
                                                                    SpeechRequestContext& context);

}  // namespace kavro::vertex::voice
