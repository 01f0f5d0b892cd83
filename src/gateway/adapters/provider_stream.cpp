#include "common/cancel_flag.hpp"
#include "gateway/adapters/provider_stream.hpp"

#include <nlohmann/json.hpp>

#include "common/http/body_lines.hpp"
#include "common/http/status_refusal.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "common/secret_detector.hpp"
#include "gateway/adapters/openai_stream_object.hpp"
#include "gateway/adapters/provider_event_text.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::gateway {
namespace {

using records::find_member;
using nlohmann::json;

// The finish reasons of an answer that stopped at its token limit.
constexpr std::string_view kLengthReason = "length";           // OpenAI-compatible, local server
constexpr std::string_view kGeminiLengthReason = "MAX_TOKENS";  // Gemini

bool text_equals(const json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

using common::saturating_add;

// A count only when the member is a non-negative integer that fits in 64 bits.
std::optional<std::uint64_t> count_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

const json* path(const json& value, std::initializer_list<std::string_view> keys) {
  const json* at = &value;
  for (auto key : keys) {
    at = find_member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// A thinking model bills the tokens it spent thinking as output, beside the answer's own.
std::optional<std::uint64_t> gemini_output_tokens(const json& value) {
  const auto answer = count_of(path(value, {"usageMetadata", "candidatesTokenCount"}));
  const auto thoughts = count_of(path(value, {"usageMetadata", "thoughtsTokenCount"}));
  if (!thoughts) return answer;
  return saturating_add(answer.value_or(0), *thoughts);
}

std::expected<void, GatewayFailure> parse_gemini(const json& value, StreamEvent& event) {
  if (const json* candidates = find_member(value, "candidates"); candidates && candidates->is_array()) {
    for (const json& candidate : *candidates) {
      if (const json* parts = path(candidate, {"content", "parts"}); parts && parts->is_array()) {
        for (const json& part : *parts) {
          if (find_member(part, "functionCall") != nullptr) return std::unexpected(GatewayError::TOOL_EXECUTION_FORBIDDEN);
          if (const json* thought = find_member(part, "thought"); thought && thought->is_boolean() && thought->get<bool>()) {
            continue;
          }
          if (const json* text = find_member(part, "text"); text && text->is_string()) {
            event.text += text->get_ref<const std::string&>();
          }
        }
      }
      if (const json* reason = find_member(candidate, "finishReason"); reason && reason->is_string()) {
        event.done = true;
        event.truncated = event.truncated || text_equals(reason, kGeminiLengthReason);
      }
    }
  }
  event.input_tokens = count_of(path(value, {"usageMetadata", "promptTokenCount"}));
  event.output_tokens = gemini_output_tokens(value);
  event.cache_tokens = count_of(path(value, {"usageMetadata", "cachedContentTokenCount"}));
  return {};
}

std::expected<void, GatewayFailure> parse_ollama(const json& value, StreamEvent& event) {
  if (const json* message = find_member(value, "message")) {
    if (find_member(*message, "tool_calls") != nullptr) return std::unexpected(GatewayError::TOOL_EXECUTION_FORBIDDEN);
    if (const json* content = find_member(*message, "content"); content && content->is_string()) {
      event.text = content->get<std::string>();
    }
  }
  if (const json* done = find_member(value, "done"); done && done->is_boolean()) event.done = done->get<bool>();
  event.truncated = text_equals(find_member(value, "done_reason"), kLengthReason);
  event.input_tokens = count_of(find_member(value, "prompt_eval_count"));
  event.output_tokens = count_of(find_member(value, "eval_count"));
  return {};
}

std::expected<void, GatewayFailure> parse_openai_compatible(const json& value, StreamEvent& event) {
  if (const json* choices = find_member(value, "choices"); choices && choices->is_array()) {
    for (const json& choice : *choices) {
      if (const json* delta = find_member(choice, "delta")) {
        if (find_member(*delta, "tool_calls") != nullptr || find_member(*delta, "function_call") != nullptr) {
          return std::unexpected(GatewayError::TOOL_EXECUTION_FORBIDDEN);
        }
        if (const json* content = find_member(*delta, "content"); content && content->is_string()) {
          event.text += content->get_ref<const std::string&>();
        }
      }
      if (const json* reason = find_member(choice, "finish_reason"); reason && !reason->is_null()) {
        event.done = true;
        event.truncated = event.truncated || text_equals(reason, kLengthReason);
      }
    }
  }
  event.input_tokens = count_of(path(value, {"usage", "prompt_tokens"}));
  if (!event.input_tokens) event.input_tokens = count_of(path(value, {"x_groq", "usage", "prompt_tokens"}));
  event.output_tokens = count_of(path(value, {"usage", "completion_tokens"}));
  if (!event.output_tokens) event.output_tokens = count_of(path(value, {"x_groq", "usage", "completion_tokens"}));
  event.cache_tokens = count_of(path(value, {"usage", "prompt_tokens_details", "cached_tokens"}));
  return {};
}

using common::cancelled;

// A marker found in the whole answer that was not in the answer before `before` overlaps the
// new text: lower-casing maps each character on its own and never to nothing, so a marker (at
// most 21 characters) begins at most 20 characters before the new piece. The text from the 20th
// character start before it decides as the whole answer would, without rescanning 32 KiB after
// every piece.
constexpr std::size_t kMarkerReach = 20;

std::string_view recheck_window(std::string_view content, std::size_t before) {
  std::size_t start = before;
  for (std::size_t characters = 0; characters < kMarkerReach && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(content[start]) & 0xC0) != 0x80) ++characters;
  }
  return content.substr(start);
}

// The per-stream state: what was read, what was kept, and whether a finish mark was seen.
class StreamState {
 public:
  StreamState(Provider provider, std::string_view model_id, const common::CancelFlag& cancel, const DeltaSink& on_delta)
      : provider_(provider), model_id_(model_id), cancel_(cancel), on_delta_(on_delta) {}

  enum class LineEnd : std::uint8_t { more, finished };

  // One line as read, its line feed included when it had one.
  std::expected<LineEnd, GatewayFailure> line(std::string_view raw) {
    if (!reading_checks_utf8() && !common::is_valid_utf8(raw)) return std::unexpected(kUncertain);
    total_ += raw.size();
    if (total_ > kStreamTotalLimit || raw.size() > kStreamLineLimit) return refused(raw, GatewayError::STREAM_LIMIT);
    std::string_view text = common::trim_unicode_whitespace(raw);
    if (text.empty() || text.front() == ':') return passed_over(raw);
    std::string_view payload = text;
    if (provider_ != Provider::ollama) {
      if (text.size() < 5 || !text.starts_with("data:")) return passed_over(raw);
      payload = common::trim_unicode_whitespace(text.substr(5));
    }
    if (payload == "[DONE]") {  // only valid UTF-8 trims to it
      done_ = true;
      return LineEnd::finished;
    }
    const StreamEvent event = KAVRO_TRY(read_object(payload, raw));
    if (event.input_tokens) answer_.input_tokens = event.input_tokens;
    if (event.output_tokens) answer_.output_tokens = event.output_tokens;
    if (event.cache_tokens) answer_.cache_tokens = event.cache_tokens;
    if (event.done) done_ = true;
    if (event.truncated) answer_.truncated = true;
    if (!event.text.empty()) {
      const std::size_t before = answer_.content.size();
      answer_.content += event.text;
      if (common::contains_secret_like_text(recheck_window(answer_.content, before), lowered_window_)) {
        return std::unexpected(GatewayError::SENSITIVE_OUTPUT_BLOCKED);
      }
      if (answer_.content.size() > kStreamAnswerLimit) return std::unexpected(GatewayError::OUTPUT_LIMIT);
      if (on_delta_) on_delta_(event.text);
    }
    return LineEnd::more;
  }

  // One object's event or code. The OpenAI-compatible dialect is read straight from the text;
  // the others, and any text the pull reader refuses (once its line is known to be valid UTF-8),
  // from the object's value.
  std::expected<StreamEvent, GatewayFailure> read_object(std::string_view payload, std::string_view raw) const {
    if (reading_checks_utf8()) {
      if (auto read = read_openai_stream_object(payload, model_id_)) return std::move(*read);
      if (!common::is_valid_utf8(raw)) return std::unexpected(kUncertain);
    }
    const std::optional<json> value = read_provider_event(payload);
    if (!value) return std::unexpected(GatewayError::STREAM_JSON_ERROR);
    return check_provider_object(*value, provider_, model_id_);
  }

  std::expected<StreamAnswer, GatewayFailure> finish() {
    if (cancelled(cancel_)) return std::unexpected(GatewayError::CANCELLED);
    if (done_ && !common::trim_unicode_whitespace(answer_.content).empty()) {
      if (common::contains_secret_like_text(answer_.content)) return std::unexpected(GatewayError::SENSITIVE_OUTPUT_BLOCKED);
      return std::move(answer_);
    }
    return std::unexpected(GatewayError::INCOMPLETE_PROVIDER_OUTPUT);
  }

 private:
  static constexpr GatewayError kUncertain = GatewayError::STREAM_OUTCOME_UNCERTAIN;

  // Whether a line's UTF-8 is left to the reading of its object: in the OpenAI-compatible
  // dialect, a line whose object the pull reader takes whole is valid UTF-8 (every byte outside
  // the object's texts is ASCII or trimmed whitespace, and the reader checks each character
  // inside them), so only a line it does not take is checked, and with the same outcome as
  // before: a line that is not valid UTF-8 fails as uncertain whatever else it holds.
  bool reading_checks_utf8() const { return provider_ != Provider::gemini && provider_ != Provider::ollama; }

  // The failure `code` of a line, or the uncertain outcome where the line is not valid UTF-8.
  static std::unexpected<GatewayError> refused(std::string_view raw, GatewayError code) {
    return std::unexpected(common::is_valid_utf8(raw) ? code : kUncertain);
  }

  // A line without an object: passed over when it is valid UTF-8.
  static std::expected<LineEnd, GatewayFailure> passed_over(std::string_view raw) {
    if (!common::is_valid_utf8(raw)) return std::unexpected(kUncertain);
    return LineEnd::more;
  }

  Provider provider_;
  std::string_view model_id_;
  const common::CancelFlag& cancel_;
  const DeltaSink& on_delta_;
  std::size_t total_ = 0;
  bool done_ = false;
  StreamAnswer answer_;
  std::string lowered_window_;  // the secret check's room, kept from one piece to the next
};

}  // namespace

std::expected<StreamEvent, GatewayFailure> parse_provider_response(const json& value, Provider provider) {
  if (find_member(value, "error") != nullptr) return std::unexpected(GatewayError::PROVIDER_STREAM_ERROR);
  StreamEvent event;
  std::expected<void, GatewayFailure> read;
  switch (provider) {
    case Provider::gemini: read = parse_gemini(value, event); break;
    case Provider::ollama: read = parse_ollama(value, event); break;
    default: read = parse_openai_compatible(value, event); break;
  }
  if (!read) return std::unexpected(read.error());
  return event;
}

std::expected<StreamEvent, GatewayFailure> check_provider_object(const json& value, Provider provider,
                                                              std::string_view model_id) {
  if (const json* model = find_member(value, "model");
      model && model->is_string() && model->get_ref<const std::string&>() != model_id) {
    return std::unexpected(GatewayError::PROVIDER_MODEL_IDENTITY_MISMATCH);
  }
  return parse_provider_response(value, provider);
}

GatewayError provider_http_status_class(std::uint16_t status) {
  using common::http::StatusRefusal;
  switch (common::http::status_refusal(status)) {
    case StatusRefusal::CredentialRejected:
    case StatusRefusal::Forbidden: return GatewayError::AUTHENTICATION_REJECTED;
    case StatusRefusal::NotFound: return GatewayError::MODEL_UNAVAILABLE;
    case StatusRefusal::RateLimited: return GatewayError::RATE_LIMIT;
    case StatusRefusal::Unavailable: return GatewayError::TEMPORARY_PROVIDER_FAILURE;
    case StatusRefusal::BadRequest:
    case StatusRefusal::Other: break;
  }
  return GatewayError::PROVIDER_HTTP_ERROR;
}

std::expected<StreamAnswer, GatewayFailure> read_provider_stream(common::http::Exchange& body, Provider provider,
                                                              std::string_view model_id, const common::CancelFlag& cancel,
                                                              const DeltaSink& on_delta) {
  using common::http::WaitEnd;
  StreamState state(provider, model_id, cancel, on_delta);
  common::http::BodyLines lines;
  std::optional<std::expected<StreamAnswer, GatewayFailure>> ended;
  // Every complete line in hand, checking the cancel flag before each.
  auto on_line = [&](std::string_view line) {
    if (cancelled(cancel)) {
      ended = std::unexpected(GatewayError::CANCELLED);
      return false;
    }
    auto end = state.line(line);
    if (!end) ended = std::unexpected(std::move(end.error()));
    else if (*end == StreamState::LineEnd::finished) ended = state.finish();
    return !ended;
  };
  const std::atomic<bool>* stop = cancel ? cancel.get() : nullptr;
  for (;;) {
    if (cancelled(cancel)) return std::unexpected(GatewayError::CANCELLED);
    common::http::ChunkWait chunk = body.next_chunk(stop);
    switch (chunk.end) {
      case WaitEnd::ready:
        lines.add(chunk.bytes, on_line);
        if (ended) return std::move(*ended);
        // A line that has no line feed yet and is already over the limit never passes.
        if (lines.waiting().size() > kStreamLineLimit) return std::unexpected(GatewayError::STREAM_LIMIT);
        break;
      case WaitEnd::stopped: return std::unexpected(GatewayError::CANCELLED);
      case WaitEnd::failed: return std::unexpected(GatewayError::STREAM_OUTCOME_UNCERTAIN);
      case WaitEnd::end:
        if (!lines.waiting().empty()) {
          [[maybe_unused]] const auto last = KAVRO_TRY(state.line(lines.waiting()));
        }
        return state.finish();
    }
  }
}

std::expected<json, GatewayFailure> read_provider_json_answer(common::http::Exchange& exchange, long status,
                                                           const std::atomic<bool>* stop) {
  if (status < 200 || status > 299) {
    return std::unexpected(provider_http_status_class(static_cast<std::uint16_t>(status)));
  }
  common::http::BodyWait body = exchange.read_body(kJsonAnswerLimit, stop);
  if (body.over_cap) return std::unexpected(GatewayError::RESPONSE_LIMIT);
  if (body.end != common::http::WaitEnd::end) return std::unexpected(GatewayError::PROVIDER_READ_ERROR);
  json value = records::read_json_text_or_discarded(body.bytes);
  if (value.is_discarded()) return std::unexpected(GatewayError::PROVIDER_JSON_ERROR);
  return value;
}

std::optional<json> part_function_call(const json& part) {
  if (const json* call = find_member(part, "functionCall")) return *call;
  return std::nullopt;
}

}  // namespace kavro::gateway
