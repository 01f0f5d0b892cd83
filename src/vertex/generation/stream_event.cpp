#include "vertex/generation/stream_event.hpp"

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

bool read_text_member(JsonReader& reader, bool& present, std::string& out) {
  present = text_ahead(reader);
  return present ? reader.read_string(out) : reader.skip_value();
}

bool read_content(JsonReader& reader, StreamEventFields& out) {
  out.has_parts = false;
  out.parts.clear();
  if (!object_ahead(reader)) return reader.skip_value();
  return read_members(reader, [&](std::string_view key) {
    if (key != "parts") return reader.skip_value();
    out.has_parts = false;
    out.parts.clear();
    if (!array_ahead(reader)) return reader.skip_value();
    out.has_parts = true;
    return read_elements(reader, [&](std::size_t) { return reader.read_value(out.parts.emplace_back()); });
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
  out.parts.clear();
  out.grounding = nullptr;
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
  parts.clear();
  grounding = nullptr;
  has_finish_reason = false;
  usage = nullptr;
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
