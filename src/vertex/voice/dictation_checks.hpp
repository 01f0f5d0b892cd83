#pragma once
// The local checks of a dictation: the recording (a canonical 16 kHz mono 16-bit PCM WAV file
// of at most 60 seconds), whether a model reply reads as a transcript of it, and the transcript
// that may be handed to the interface. Pure functions.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::voice {

inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::size_t kWavLargest = 1'920'044;  // the header and 60 s at 32,000 bytes a second
inline constexpr std::size_t kTranscriptByteLimit = 16'000;

inline constexpr std::string_view kWavRefused = "Dictado WAV mono de 16 kHz inválido o superior a 60 segundos";
inline constexpr std::string_view kTranscriptRefused = "No se obtuvo un dictado legible y seguro";

// Accepts only the 44-byte canonical header ("RIFF", length − 8, "WAVEfmt ", 16, PCM, one
// channel, 16,000 Hz, 32,000 bytes a second, blocks of 2, 16 bits, "data", length − 44) over an
// even length of 46 to 1,920,044 bytes.
std::expected<void, std::string> dictation_wav_validate(std::string_view wav);

// Whether a reply reads as the transcript of `wav_bytes` of recording: not empty once trimmed,
// at most 60 + 35 characters per whole second of audio, no "**", no Markdown list line, not a
// heading.
bool transcript_plausible(std::string_view reply, std::size_t wav_bytes);

// The reply's "content" trimmed, when it is a text of at most 16,000 bytes that is not empty and
// holds nothing secret-like; else "No se obtuvo un dictado legible y seguro".
std::expected<std::string, std::string> dictation_transcript_clean(const nlohmann::json& reply);

// The "dictation" activity record (keys in byte order).
nlohmann::json dictation_result_record(std::string_view chat, std::string_view audio_sha256, std::size_t bytes,
                                       const nlohmann::json& usage, bool success, std::uint64_t now_ms);

}  // namespace kavro::vertex::voice
