#pragma once
// One event of a streamed generate answer, read straight from its text with the records' pull
// reader: only the members the stream reader uses are kept, and only the parts and the
// metadata kept whole become values. What it keeps is what the event's whole value would give:
// the later of two equal keys wins, and the nesting budget and the failures are the records
// reader's.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavro::vertex {

struct StreamEventFields {
  bool is_object = false;
  bool has_error = false;            // an "error" member, whatever its value
  bool candidate_is_object = false;  // "candidates" is an array whose first element is an object
  // Of that first candidate: whether its "content" is an object whose "parts" is an array, and
  // those parts.
  bool has_parts = false;
  std::vector<nlohmann::json> parts;
  nlohmann::json grounding;  // its "groundingMetadata"; null when absent
  bool has_finish_reason = false;  // its "finishReason" is a text
  std::string finish_reason;
  nlohmann::json usage;  // "usageMetadata"; null when absent
  bool has_model_version = false;  // "modelVersion" is a text
  std::string model_version;

  // Forgets the last event, keeping the room its texts and lists took.
  void clear();
};

// Reads one event's JSON text into `out` (cleared first); false when the text is not one JSON
// value within the records reader's rules.
bool read_stream_event(std::string_view text, StreamEventFields& out);

}  // namespace kavro::vertex
