/*
 * Turns the bytes of a streamed answer into audio events and a final record. add_chunk gathers
 * bytes and cuts them into lines, handle_line parses one event and updates the shared context, and
 * handle_part checks, stores and forwards one audio piece. In these three a returned string means
 * failure and nullopt means carry on, so the first failure travels straight up to the caller.
 * finish() comes last, once, after the body has ended without failure.
 */
#include "vertex/voice/speech_stream.hpp"

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "records/json_text_reader.hpp"
#include "vertex/voice/voice_status.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

constexpr std::string_view kOverTransferLimit = "Voz supera el límite de transferencia";
constexpr std::string_view kInvalidAnswer = "Respuesta de voz inválida";
constexpr std::string_view kInvalidEvent = "Evento de voz inválido";
constexpr std::string_view kUnsupportedFormat = "Formato de voz no compatible; no se reprodujo";
constexpr std::string_view kInvalidAudio = "Audio inválido";
constexpr std::string_view kAudioOutOfBounds = "Audio fuera de límites";
constexpr std::string_view kPlayerUnavailable = "Reproductor no disponible";

std::optional<std::string> stream_failure(std::string_view text) { return std::string(text); }

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> SpeechStream::add_chunk(std::string_view chunk) {
  received_ += chunk.size();
  // Both limits are checked before the append, so the buffer never grows past the line limit. The
  // chunk counts in full even if it holds line feeds: 1,999,000 bytes waiting plus a chunk of
  // 2,000 is refused.
  if (received_ > kSpeechResponseLimit || pending_.size() + chunk.size() > kSpeechLineLimit) {
    return stream_failure(kOverTransferLimit);
  }
  pending_.append(chunk);
  std::size_t start = 0;
  for (std::size_t feed = pending_.find('\n'); feed != std::string::npos; feed = pending_.find('\n', start)) {
    // The line is a view into pending_, so handled lines are erased together after the loop;
    // erasing inside it would shift the bytes and the start index.
    if (auto failed = handle_line(std::string_view(pending_).substr(start, feed + 1 - start))) return failed;
    start = feed + 1;
  }
  pending_.erase(0, start);
  return std::nullopt;
}

std::optional<std::string> SpeechStream::handle_line(std::string_view line) {
  // Checked on whole lines, not chunks, because a chunk may end in the middle of a multi-byte
  // character.
  if (!common::is_valid_utf8(line)) return stream_failure(kInvalidAnswer);
  line = common::trim_unicode_whitespace(line);
  // Blank lines and lines with other prefixes, such as "event:" or ":" comments, are skipped
  // without failing.
  if (line.size() <= 4 || !line.starts_with("data:")) return std::nullopt;
  const std::string_view payload = common::trim_unicode_whitespace(line.substr(5));
  if (payload.empty() || payload == "[DONE]") return std::nullopt;
  const json event = records::read_json_text_or_discarded(payload);
  // Text that isn't JSON ends the reading, while valid JSON of an unexpected shape is ignored here
  // and in the checks below.
  if (event.is_discarded()) return stream_failure(kInvalidEvent);
  if (!event.is_object()) return std::nullopt;
  // Each later usage object replaces the earlier one; an event without one leaves the last value
  // in place.
  if (const auto usage = event.find("usageMetadata"); usage != event.end() && usage->is_object()) {
    context_.usage = *usage;
  }
  const auto candidates = event.find("candidates");
  if (candidates == event.end() || !candidates->is_array() || candidates->empty()) return std::nullopt;
  const json& candidate = candidates->front();
  if (!candidate.is_object()) return std::nullopt;
  // Read before the content checks, since an event may carry a finish reason and no content, and
  // the early returns below would lose it.
  if (const auto finish = candidate.find("finishReason"); finish != candidate.end() && finish->is_string()) {
    context_.finish = finish->get<std::string>();
  }
  const auto content = candidate.find("content");
  if (content == candidate.end() || !content->is_object()) return std::nullopt;
  const auto parts = content->find("parts");
  if (parts == content->end() || !parts->is_array()) return std::nullopt;
  for (const json& part : *parts) {
    if (auto failed = handle_part(part)) return failed;
  }
  return std::nullopt;
}

std::optional<std::string> SpeechStream::handle_part(const json& part) {
  if (!part.is_object()) return std::nullopt;
  const auto inline_data = part.find("inlineData");
  // Parts without inline data, such as text parts, are passed over rather than treated as errors.
  if (inline_data == part.end() || !inline_data->is_object()) return std::nullopt;
  const auto data = inline_data->find("data");
  if (data == inline_data->end() || !data->is_string()) return std::nullopt;
  const auto mime = inline_data->find("mimeType");
  const std::string type = mime != inline_data->end() && mime->is_string() ? ascii_lower(mime->get<std::string>()) : "";
  // Matching a lower-cased prefix accepts parameters after the type, as in "audio/L16;rate=24000".
  // A missing or non-string type becomes "" and is refused.
  if (!type.starts_with("audio/l16")) return stream_failure(kUnsupportedFormat);
  const std::string& encoded = data->get_ref<const std::string&>();
  const auto piece = common::base64_decode_strict(encoded);
  if (!piece) return stream_failure(kInvalidAudio);
  // Samples are 16 bits wide, so an odd byte count would split one. The total is tested before
  // appending, which keeps audio_ within its limit.
  if (piece->empty() || piece->size() % 2 != 0 || audio_.size() + piece->size() > kSpeechAudioLimit) {
    return stream_failure(kAudioOutOfBounds);
  }
  // Set once, by the first piece that passes the checks above.
  if (!first_audio_ms_) first_audio_ms_ = elapsed_ms(context_.start);
  audio_ += *piece;
  // Updated before the send, so the caller's count includes a piece the channel then refuses.
  context_.audio_bytes = audio_.size();
  // The base64 text is forwarded as received, with no second encoding; the decoded bytes serve the
  // count and the hash.
  const json event{{"data", encoded}, {"sample_rate", 24'000}, {"sequence", sequence_}, {"stage", speak_stage::kAudio}};
  if (!on_event_channel_send(context_.channel, event)) return stream_failure(kPlayerUnavailable);
  // Advances only after a successful send, so the events are numbered 0, 1, 2 without gaps.
  ++sequence_;
  return std::nullopt;
}

std::expected<SpokenSegment, std::string> SpeechStream::finish() {
  // pending_ holds whatever followed the last line feed, so a final event that lacks one makes the
  // segment incomplete.
  if (auto incomplete = speech_narration_status_text(context_.finish, pending_, audio_.size())) {
    return std::unexpected(std::move(*incomplete));
  }
  // Audio came (the check above), so its first piece's time is known.
  SpokenSegment chunk{.audio_sha256 = common::sha256_hex(audio_),
                      .bytes = audio_.size(),
                      .done = context_.done,
                      .duration_ms = elapsed_ms(context_.start),
                      .first_audio_ms = first_audio_ms_,
                      .format = std::string(kSpeechFormat),
                      .model = std::string(kSpeechModel),
                      .next_offset = context_.next_offset,
                      .source_sha256 = context_.source_sha256,
                      .status = SegmentStatus::GENERATED_STREAMED_AUDIO,
                      .storage = std::string("MEMORY_ONLY"),
                      .usage = context_.usage,
                      .voice = std::string(kSpeechVoice)};
  // The hash and size are already in the record, so the buffer can go. A second finish() would
  // therefore report that no audio came.
  audio_.clear();
  audio_.shrink_to_fit();
  return chunk;
}

}  // namespace kavro::vertex::voice
