/*
 * Holds the checks vertex_dictate applies around its model calls, and builds its activity record.
 * The WAV check runs before anything is sent, the plausibility check decides whether a stronger
 * model is tried, and the cleaning step has the last word on the text handed out. None of them
 * keeps state, so they can run without a lock.
 */
#include "vertex/voice/dictation_checks.hpp"

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "vertex/voice/voice_status.hpp"

namespace kavro::vertex::voice {
namespace {

// Reads a little-endian number of up to 4 bytes: 80 3E 00 00 gives 0x3E80, or 16,000. The cast to
// unsigned char stops a byte such as 0x80 from being sign-extended over the higher bits. The
// caller must ensure that at + size lies within `wav`.
std::uint32_t wav_field(std::string_view wav, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t(static_cast<unsigned char>(wav[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::expected<void, std::string> dictation_wav_validate(std::string_view wav) {
  const std::size_t n = wav.size();
  // Must precede the header reads: it guarantees that all 44 bytes exist and that n - 8 and n - 44
  // cannot wrap. The smallest length, 46, is the header and one 16-bit sample.
  if (n < kWavHeaderBytes + 2 || n > kWavLargest || n % 2 != 0) return common::fail(kWavRefused);
  // Both stored lengths must match the real size: a file of 1,920,044 bytes must state 1,920,036
  // at byte 4 and 1,920,000 at byte 40. A WAV with extra chunks before "data" is refused, even if
  // playable.
  const bool canonical = wav.substr(0, 4) == "RIFF" && wav_field(wav, 4, 4) == n - 8 && wav.substr(8, 8) == "WAVEfmt " &&
                         wav_field(wav, 16, 4) == 16 && wav_field(wav, 20, 2) == 1 && wav_field(wav, 22, 2) == 1 &&
                         wav_field(wav, 24, 4) == 16'000 && wav_field(wav, 28, 4) == 32'000 &&
                         wav_field(wav, 32, 2) == 2 && wav_field(wav, 34, 2) == 16 && wav.substr(36, 4) == "data" &&
                         wav_field(wav, 40, 4) == n - kWavHeaderBytes;
  if (!canonical) return common::fail(kWavRefused);
  return {};
}

bool transcript_plausible(std::string_view reply, std::size_t wav_bytes) {
  const std::string_view text = common::trim_unicode_whitespace(reply);
  if (text.empty()) return false;
  // Dividing by 256 and then 125 is dividing by 32,000, the bytes per second. The test for short
  // input avoids an unsigned wrap.
  const std::size_t seconds = wav_bytes < kWavHeaderBytes ? 0 : (wav_bytes - kWavHeaderBytes) / 256 / 125;
  // Counts characters, not bytes, so accents do not use up the limit. A WAV of 96,044 bytes is 3
  // seconds and allows 165 characters; 166 are refused.
  if (common::has_at_least_scalars(text, 60 + 35 * seconds + 1)) return false;
  if (text.find("**") != std::string_view::npos || text.find("\n- ") != std::string_view::npos ||
      text.find("\n* ") != std::string_view::npos) {
    return false;
  }
  return !text.starts_with("#");
}

std::expected<std::string, std::string> dictation_transcript_clean(const nlohmann::json& reply) {
  const auto content = reply.is_object() ? reply.find("content") : reply.end();
  if (!reply.is_object() || content == reply.end() || !content->is_string()) return common::fail(kTranscriptRefused);
  const std::string& text = content->get_ref<const std::string&>();
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  // The size limit and both secret checks look at the untrimmed text, so surrounding whitespace
  // counts towards the 16,000 bytes.
  if (text.size() > kTranscriptByteLimit || trimmed.empty() || common::contains_secret_like_text(text) ||
      private_storage::contains_secret_like_text_extended(text)) {
    return common::fail(kTranscriptRefused);
  }
  // Copied because `trimmed` is only a view into the reply.
  return std::string(trimmed);
}

// Holds the hash and size of the audio but neither the audio nor the transcript. `success` changes
// nothing but the status.
nlohmann::json dictation_result_record(std::string_view chat, std::string_view audio_sha256, std::size_t bytes,
                                       const nlohmann::json& usage, bool success, std::uint64_t now_ms) {
  return nlohmann::json{{"at", now_ms},
                        {"audio_persisted", false},
                        {"audio_sha256", audio_sha256},
                        {"bytes", bytes},
                        {"conversation", chat},
                        {"event", "dictation"},
                        {"status", success ? record_status::kTranscribed : record_status::kNotCompleted},
                        {"unobserved_usage", "NOT_ESTIMATED"},
                        {"usage", usage}};
}

}  // namespace kavro::vertex::voice
