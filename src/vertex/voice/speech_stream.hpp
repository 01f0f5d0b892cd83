#pragma once
// The reader of the speech model's streamed answer: server-sent events taken chunk by chunk,
// each complete line handled as it arrives, every audio piece sent on at once as an "audio"
// event {data, sample_rate 24000, sequence, stage}, the audio kept only to count and hash it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/voice/speech_request.hpp"

namespace kavro::vertex::voice {

inline constexpr std::uint64_t kSpeechResponseLimit = 12'000'000;  // bytes of answer in all
inline constexpr std::size_t kSpeechLineLimit = 2'000'000;         // bytes waiting for a line feed
inline constexpr std::uint64_t kSpeechAudioLimit = 8'000'000;      // decoded audio bytes in all

class SpeechStream {
 public:
  explicit SpeechStream(SpeechRequestContext& context) : context_(context) {}

  // Takes one piece of the body; a failure sentence ends the reading.
  std::optional<std::string> add_chunk(std::string_view chunk);

  // At the end of the body: the segment produced, or the failure sentence of an incomplete one.
  std::expected<SpokenSegment, std::string> finish();

 private:
  std::optional<std::string> handle_line(std::string_view line);
  std::optional<std::string> handle_part(const nlohmann::json& part);

  SpeechRequestContext& context_;
  std::uint64_t received_ = 0;
  std::string pending_;  // bytes after the last line feed
  std::string audio_;
  std::uint64_t sequence_ = 0;
  std::optional<std::uint64_t> first_audio_ms_;
};

}  // namespace kavro::vertex::voice
