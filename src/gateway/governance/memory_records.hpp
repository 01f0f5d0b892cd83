#pragma once
// What the user asked the gateway to keep per workspace: memory notes and the scores given to
// traced answers. Both live in the governance state and are written whole with it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/enums.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

// The origin labels the gateway writes: a note is the user's data, never policy; an
// evaluation is the user's explicit score.
inline constexpr std::string_view kNoteSource = "USER_DATA_UNTRUSTED_NOT_POLICY";
inline constexpr std::string_view kEvaluationSource = "USER_EXPLICIT";

// A short text to remember. Every field is required when read; keys that name no field are
// passed over.
struct MemoryNote {
  std::uint64_t id = 0;          // the state's sequence after it was raised for this note
  std::string workspace;
  std::string text;
  std::uint64_t created_ms = 0;  // unix_time_ms_now at creation
  std::string source;            // the origin label its creator gave it

  bool operator==(const MemoryNote&) const = default;
};
const records::RecordTable& record_table(std::type_identity<MemoryNote>);

// The user's score for one traced provider answer. Every field is required when read.
struct Evaluation {
  std::uint64_t trace_id = 0;
  std::string workspace;
  std::string model;
  Task task = Task::CONVERSATION;
  std::uint8_t score = 0;
  std::string source;
  bool format_valid = false;

  bool operator==(const Evaluation&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Evaluation>);

// The record as a JSON object (keys in byte order: created_ms, id, source, text, workspace;
// format_valid, model, score, source, task, trace_id, workspace).
nlohmann::json memory_note_write_json(const MemoryNote& note);
nlohmann::json evaluation_write_json(const Evaluation& evaluation);

// One record from a whole JSON text: the object form, or the array of its 5 (7) fields.
std::expected<MemoryNote, std::string> memory_note_read_json(std::string_view text);
std::expected<Evaluation, std::string> evaluation_read_json(std::string_view text);

}  // namespace kavro::gateway
