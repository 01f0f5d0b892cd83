#pragma once
// One event of a streamed generate answer, read straight from its text with the records' pull
// reader: only the members the stream reader uses are kept, and only the calls and the metadata
// kept whole become values; each part is kept as its text in the event, beside what the reader
// needs of it. What it keeps is what the event's whole value would give: the later of two equal
// keys wins, and the nesting budget and the failures are the records reader's.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavro::vertex {

// One element of the first candidate's parts.
struct StreamPart {
  std::string_view text;  // its JSON text in the event
  bool canonical = false;  // that text is the canonical one (records/json_text_value.hpp)
  int depth = 0;           // its nested arrays and objects
  bool thought = false;    // an object whose "thought" is true
  bool has_call = false;   // an object with a "functionCall" member, whatever its value
  nlohmann::json call;
  bool has_piece = false;  // an object whose "text" is a text
  std::string piece;
};

struct StreamEventFields {
  bool is_object = false;
  bool has_error = false;            // an "error" member, whatever its value
  bool candidate_is_object = false;  // "candidates" is an array whose first element is an object
  // Of that first candidate: whether its "content" is an object whose "parts" is an array, and
  // those parts (the first `part_count` of `parts`, whose room is kept from one event to the next).
  bool has_parts = false;
  std::vector<StreamPart> parts;
  std::size_t part_count = 0;
  nlohmann::json grounding;  // its "groundingMetadata"; null when absent
  bool has_finish_reason = false;  // its "finishReason" is a text
  std::string finish_reason;
  nlohmann::json usage;  // "usageMetadata"; null when absent
  bool has_model_version = false;  // "modelVersion" is a text
  std::string model_version;

  // Forgets the last event, keeping the room its texts and lists took.
  void clear();
};

// Arrays and objects around a part in its event: the event, "candidates", the candidate,
// "content" and "parts".
inline constexpr int kPartEnclosingLevels = 5;

// Reads one event's JSON text into `out` (cleared first); false when the text is not one JSON
// value within the records reader's rules. The parts' texts point into `text`.
bool read_stream_event(std::string_view text, StreamEventFields& out);

}  // namespace kavro::vertex
