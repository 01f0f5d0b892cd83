#include "vertex/generation/stream_reader.hpp"

#include <nlohmann/json.hpp>

#include "common/http/body_lines.hpp"
#include "common/utf8.hpp"
#include "records/json_value.hpp"
#include "records/message_role.hpp"
#include "records/turn_verification.hpp"
#include "vertex/generation/stream_event.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kDataPrefix = "data: ";

GenerationError failed(std::string_view text) { return {GenerationFailure::Failed, std::string(text)}; }

}  // namespace

struct StreamReader::State {
  std::string model;
  std::string thinking;
  GenerationSink sink;

  common::http::BodyLines lines;  // bytes received and not yet taken as lines
  std::uint64_t received = 0;  // all body bytes
  std::string text;
  std::int32_t text_parts = 0;
  std::string model_version;
  std::string finish_reason;
  json usage;  // null until an event carries it
  json calls = json::array();
  json grounding = json::array();
  std::string parts;  // the list's text so far, without its closing bracket; empty before the first

  StreamEventFields event;              // the event in hand, its room kept from one to the next
  json message = json{{"text", ""}};  // the message the sink receives, its room kept as well
  std::string& message_text = message["text"].get_ref<std::string&>();

  // Sends `piece` as the message's text; `piece` takes the room of the text sent before.
  void send_text(std::string& piece) {
    if (!sink) return;
    try {
      message_text.swap(piece);
      sink(message);
    } catch (...) {
      // A message the channel refuses is dropped; the call goes on.
    }
  }

  // Handles the event in hand; a failure ends the reading.
  std::optional<GenerationError> handle_event() {
    if (!event.is_object) return std::nullopt;
    if (event.has_error) return GenerationError{GenerationFailure::ServiceError, std::string(kStreamServiceError)};
    if (event.candidate_is_object && event.has_parts) {
      for (std::size_t i = 0; i < event.part_count; ++i) {
        StreamPart& part = event.parts[i];
        if (part.thought) continue;
        if (!keep_part(part)) return failed(kStreamInvalid);
        if (part.has_call) calls.push_back(std::move(part.call));
        if (part.has_piece) {
          text += part.piece;
          ++text_parts;
          send_text(part.piece);
        }
      }
    }
    if (!event.usage.is_null()) usage = std::move(event.usage);
    if (event.candidate_is_object && !event.grounding.is_null()) grounding.push_back(std::move(event.grounding));
    if (event.has_model_version) model_version = event.model_version;
    if (event.candidate_is_object && event.has_finish_reason) finish_reason = event.finish_reason;
    return std::nullopt;
  }

  // Appends a part to the list's text: its own text when canonical, else its value written.
  bool keep_part(const StreamPart& part) {
    parts.push_back(parts.empty() ? '[' : ',');
    if (part.canonical) {
      parts.append(part.text);
      return true;
    }
    auto value = records::json_value_from_text(part.text, kPartEnclosingLevels);
    return value && records::write_json_value(*value, parts, 1).has_value();
  }

  // What one complete line (its line feed included) asks for.
  enum class LineEnd : std::uint8_t { more, done, failed };

  LineEnd handle_line(std::string_view line, std::optional<GenerationError>& failure) {
    if (!line.starts_with(kDataPrefix)) {
      if (!common::is_valid_utf8(line)) {
        failure = failed(kStreamInvalidUtf8);
        return LineEnd::failed;
      }
      return LineEnd::more;
    }
    // A data line is not checked for UTF-8 before it is read: only valid UTF-8 trims to
    // "[DONE]", and a payload that the reader takes whole is valid UTF-8 too (every byte outside
    // its texts is ASCII, and the reader checks each character inside them). Only a payload it
    // refuses is looked at again, to tell which failure it is.
    const std::string_view payload = line.substr(kDataPrefix.size());
    // An event, which opens with its brace, is never the "[DONE]" line.
    if (!payload.starts_with('{') && common::trim_unicode_whitespace(payload) == "[DONE]") return LineEnd::done;
    // The records' reader: numbers keep their kind, the later of two equal keys wins, and
    // nesting stops at 127 levels (deeper answers could not be stored in a conversation).
    if (!read_stream_event(payload, event)) {
      failure = failed(common::is_valid_utf8(line) ? kStreamInvalid : kStreamInvalidUtf8);
      return LineEnd::failed;
    }
    failure = handle_event();
    return failure ? LineEnd::failed : LineEnd::more;
  }

  // Handles the complete lines of `bytes`; a "[DONE]" leaves the lines after it waiting for the
  // next piece.
  std::optional<GenerationError> handle_lines(std::string_view bytes) {
    std::optional<GenerationError> failure;
    lines.add(bytes, [&](std::string_view line) { return handle_line(line, failure) == LineEnd::more; });
    return failure;
  }
};

StreamReader::StreamReader(std::string model, std::string thinking, GenerationSink sink)
    : state_(std::make_unique<State>()) {
  state_->model = std::move(model);
  state_->thinking = std::move(thinking);
  state_->sink = std::move(sink);
}

StreamReader::~StreamReader() = default;

std::optional<GenerationError> StreamReader::add_chunk(std::string_view chunk) {
  State& s = *state_;
  s.received += chunk.size();
  if (s.received > kStreamBodyLimit || s.lines.waiting().size() + chunk.size() > kStreamLineLimit) {
    return failed(kStreamOverLimit);
  }
  return s.handle_lines(chunk);
}

std::expected<StreamedAnswer, GenerationError> StreamReader::finish() {
  State& s = *state_;
  if (s.finish_reason.empty() || (s.text.empty() && s.calls.empty())) {
    return std::unexpected(GenerationError{GenerationFailure::Incomplete, std::string(kStreamIncomplete)});
  }
  s.parts += s.parts.empty() ? "[]" : "]";
  json result = json::object();
  result["calls"] = std::move(s.calls);
  result["chunks"] = s.text_parts;
  result["content"] = std::move(s.text);
  result["finish_reason"] = std::move(s.finish_reason);
  result["grounding"] = std::move(s.grounding);
  result["model"] = s.model;
  result["model_version"] = std::move(s.model_version);
  result["role"] = records::message_role::kAssistant;
  result["thinking"] = s.thinking;
  result["usage"] = std::move(s.usage);
  result["verification"] = records::enum_name(records::TurnVerification::GENERATED_UNVERIFIED);
  return StreamedAnswer{std::move(result), std::move(s.parts)};
}

}  // namespace kavro::vertex
