/*
 * Maps memory notes and evaluations to and from JSON. One table per type serves both directions,
 * so a key is spelled once for writing and reading; readers hand back a refusal text when the
 * input does not fit.
 */
#include "gateway/governance/memory_records.hpp"

#include "records/record_table.hpp"

namespace kavro::gateway {

const records::RecordTable& record_table(std::type_identity<MemoryNote>) {
  using namespace records;
  // The quoted keys are the stored form: a member can be renamed freely, but a changed key makes
  // notes written earlier lack a required field.
  static const RecordTable table("MemoryNote", skip_undeclared, {
      required<&MemoryNote::id>("id"),
      required<&MemoryNote::workspace>("workspace"),
      required<&MemoryNote::text>("text"),
      required<&MemoryNote::created_ms>("created_ms"),
      required<&MemoryNote::source>("source"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<Evaluation>) {
  using namespace records;
  // All seven rows are required, so a missing score or format_valid is refused and the member's
  // default of 0 or false does not stand in for it.
  static const RecordTable table("Evaluation", skip_undeclared, {
      required<&Evaluation::trace_id>("trace_id"),
      required<&Evaluation::workspace>("workspace"),
      required<&Evaluation::model>("model"),
      required<&Evaluation::task>("task"),
      required<&Evaluation::score>("score"),
      required<&Evaluation::source>("source"),
      required<&Evaluation::format_valid>("format_valid"),
  });
  return table;
}

// Texts, integers and an enumeration: turning these records into values cannot fail.
nlohmann::json memory_note_write_json(const MemoryNote& note) { return records::to_json_value(note).value(); }

nlohmann::json evaluation_write_json(const Evaluation& evaluation) {
  return records::to_json_value(evaluation).value();
}

std::expected<MemoryNote, std::string> memory_note_read_json(std::string_view text) {
  // The result is either a complete note or the refusal text, passed on unchanged, so a caller
  // must test it before using the note.
  return records::from_json_text<MemoryNote>(text);
}

std::expected<Evaluation, std::string> evaluation_read_json(std::string_view text) {
  return records::from_json_text<Evaluation>(text);
}

}  // namespace kavro::gateway
