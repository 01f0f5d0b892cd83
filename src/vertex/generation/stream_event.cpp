#include "vertex/generation/stream_event.hpp"

#include <optional>

#include "records/json_reader.hpp"

namespace kavro::vertex {
namespace {

using records::JsonReader;
using records::read_elements;
using records::read_members;

// The kind of value ahead, without consuming it.
bool object_ahead(JsonReader& reader) { return reader.peek() == '{'; }
bool array_ahead(JsonReader& reader) { return reader.peek() == '['; }
bool text_ahead(JsonReader& reader) { return reader.peek() == '"'; }

// Makes `value` null, without building and dropping a null when it is one already (most events
// carry none of these values).
void forget(nlohmann::json& value) {
  if (!value.is_null()) value = nullptr;
}

bool read_text_member(JsonReader& reader, bool& present, std::string& out) {
  present = text_ahead(reader);
  return present ? reader.read_string(out) : reader.skip_value();
}

// The part ahead takes the next room of `out.parts`, its members of the last event forgotten.
StreamPart& next_part(StreamEventFields& out) {
  if (out.part_count == out.parts.size()) out.parts.emplace_back();
  StreamPart& part = out.parts[out.part_count++];
  part.thought = false;
  part.has_call = false;
  forget(part.call);
  part.has_piece = false;
  return part;
}

// What the stream reader uses of a part that is an object, read from its own text (already
// checked by the scan).
bool read_part_members(StreamPart& part) {
  JsonReader reader(part.text, kPartEnclosingLevels);
  return read_members(reader, [&](std::string_view key) {
    if (key == "thought") {
      part.thought = false;
      const int ahead = reader.peek();
      return ahead == 't' || ahead == 'f' ? reader.read_bool(part.thought) : reader.skip_value();
    }
    if (key == "functionCall") {
      part.has_call = true;
      return reader.read_value(part.call);
    }
    if (key == "text") return read_text_member(reader, part.has_piece, part.piece);
    return reader.skip_value();
  });
}

// The text of a canonical part that is {"text": ...} alone, its text without escapes: the text
// as it stands; nothing for any other part.
std::optional<std::string_view> plain_text_part(const StreamPart& part) {
  constexpr std::string_view kOpening = R"({"text":")";
  if (!part.canonical || !part.text.starts_with(kOpening) || !part.text.ends_with("\"}")) return std::nullopt;
  const std::string_view rest = part.text.substr(kOpening.size());
  const std::size_t quote = rest.find('"');
  if (quote != rest.size() - 2 || rest.substr(0, quote).find('\\') != std::string_view::npos) return std::nullopt;
  return rest.substr(0, quote);
}

bool read_part(JsonReader& reader, StreamEventFields& out) {
  StreamPart& part = next_part(out);
  const bool is_object = object_ahead(reader);  // past the white space before it
  const std::size_t start = reader.index();
  part.canonical = true;
  if (!reader.scan_value(part.canonical, part.depth)) return false;
  part.text = reader.text().substr(start, reader.index() - start);
  if (!is_object) return true;
  // The scan has checked it: the common text part needs no second reading.
  if (const auto plain = plain_text_part(part)) {
    part.has_piece = true;
    part.piece.assign(*plain);
    return true;
  }
  return read_part_members(part);
}

bool read_content(JsonReader& reader, StreamEventFields& out) {
  out.has_parts = false;
  out.part_count = 0;
  if (!object_ahead(reader)) return reader.skip_value();
  return read_members(reader, [&](std::string_view key) {
    if (key != "parts") return reader.skip_value();
    out.has_parts = false;
    out.part_count = 0;
    if (!array_ahead(reader)) return reader.skip_value();
    out.has_parts = true;
    return read_elements(reader, [&](std::size_t) { return read_part(reader, out); });
  });
}

bool read_candidate(JsonReader& reader, StreamEventFields& out) {
  out.candidate_is_object = object_ahead(reader);
  if (!out.candidate_is_object) return reader.skip_value();
  return read_members(reader, [&](std::string_view key) {
    if (key == "content") return read_content(reader, out);
    if (key == "groundingMetadata") return reader.read_value(out.grounding);
    if (key == "finishReason") return read_text_member(reader, out.has_finish_reason, out.finish_reason);
    return reader.skip_value();
  });
}

bool read_candidates(JsonReader& reader, StreamEventFields& out) {
  out.candidate_is_object = false;
  out.has_parts = false;
  out.part_count = 0;
  forget(out.grounding);
  out.has_finish_reason = false;
  if (!array_ahead(reader)) return reader.skip_value();
  return read_elements(reader, [&](std::size_t index) {
    return index == 0 ? read_candidate(reader, out) : reader.skip_value();
  });
}

}  // namespace

void StreamEventFields::clear() {
  is_object = false;
  has_error = false;
  candidate_is_object = false;
  has_parts = false;
  part_count = 0;
  forget(grounding);
  has_finish_reason = false;
  forget(usage);
  has_model_version = false;
}

bool read_stream_event(std::string_view text, StreamEventFields& out) {
  out.clear();
  JsonReader reader(text);
  out.is_object = object_ahead(reader);
  if (!out.is_object) return reader.skip_value() && reader.finish();
  const bool read = read_members(reader, [&](std::string_view key) {
    if (key == "error") {
      out.has_error = true;
      return reader.skip_value();
    }
    if (key == "candidates") return read_candidates(reader, out);
    if (key == "usageMetadata") return reader.read_value(out.usage);
    if (key == "modelVersion") return read_text_member(reader, out.has_model_version, out.model_version);
    return reader.skip_value();
  });
  return read && reader.finish();
}

}  // namespace kavro::vertex
