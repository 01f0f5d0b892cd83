/*
 * Declares how the governance state, its traces and its chat messages map to JSON, and converts
 * each to and from text. The state's table holds the other records inside its lists and maps, so
 * writing or reading the state takes everything below it along in one step.
 */
#include "gateway/governance/persisted.hpp"

#include "records/record_table.hpp"

namespace kavro::gateway {

const records::RecordTable& record_table(std::type_identity<Trace>) {
  using namespace records;
  // The required rows are what every trace carries. Provider, model, token counts and the like are
  // optional, since a trace may have no value for them.
  static const RecordTable table("Trace", skip_undeclared, {
      required<&Trace::id>("id"),
      required<&Trace::workspace>("workspace"),
      required<&Trace::request_id>("request_id"),
      required<&Trace::timestamp_ms>("timestamp_ms"),
      required<&Trace::event>("event"),
      required<&Trace::status>("status"),
      optional<&Trace::provider>("provider"),
      optional<&Trace::model>("model"),
      required<&Trace::policy_version>("policy_version"),
      optional<&Trace::policy_hash>("policy_hash"),
      optional<&Trace::route_reason>("route_reason"),
      optional<&Trace::task>("task"),
      required<&Trace::reservation_micro_usd>("reservation_micro_usd"),
      optional<&Trace::input_tokens>("input_tokens"),
      optional<&Trace::output_tokens>("output_tokens"),
      optional<&Trace::duration_ms>("duration_ms"),
      optional<&Trace::http_status>("http_status"),
      required<&Trace::origin>("origin"),
      optional<&Trace::evidence_hash>("evidence_hash"),
      object_only<&Trace::truncated>("truncated"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ChatMessage>) {
  using namespace records;
  // These two texts are also what the prompt builder fills in, so stored history goes into a
  // prompt without conversion.
  static const RecordTable table("ChatMessage", skip_undeclared, {
      required<&ChatMessage::role>("role"),
      required<&ChatMessage::content>("content"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<Persisted>) {
  using namespace records;
  // List order carries meaning: the prompt builder takes the last 12 history messages and walks
  // notes from the back as newest first, so entries must keep their positions when written and
  // read. The history path shows the nesting: state, map of conversations, list, message, text.
  static const RecordTable table("Persisted", skip_undeclared, {
      required<&Persisted::policies>("policies"),
      required<&Persisted::history>("history"),
      required<&Persisted::notes>("notes"),
      required<&Persisted::evaluations>("evaluations"),
      required<&Persisted::traces>("traces"),
      required<&Persisted::sequence>("sequence"),
      defaulted<&Persisted::acceptance_attempts>("acceptance_attempts"),
  });
  return table;
}

// Texts, integers, enumerations, lists and maps of them, five levels deep at most: turning
// these records into values cannot fail.
nlohmann::json persisted_write_json(const Persisted& persisted) { return records::to_json_value(persisted).value(); }
// Goes through the same table as a trace inside the whole state, so both give the same object.
nlohmann::json trace_write_json(const Trace& trace) { return records::to_json_value(trace).value(); }
nlohmann::json chat_message_write_json(const ChatMessage& message) { return records::to_json_value(message).value(); }

std::expected<Persisted, std::string> persisted_read_json(std::string_view text) {
  // A refusal comes back as text in place of a state, so a caller does not receive a partly filled
  // one.
  return records::from_json_text<Persisted>(text);
}

std::expected<Trace, std::string> trace_read_json(std::string_view text) {
  return records::from_json_text<Trace>(text);
}

std::expected<ChatMessage, std::string> chat_message_read_json(std::string_view text) {
  return records::from_json_text<ChatMessage>(text);
}

}  // namespace kavro::gateway
