/*
 * Ties the journal record to its JSON text through one field table and applies the rules for
 * saving and restarting. Writing and reading both rest on that table. A save writes the text first
 * and then checks its size, while the restart pass leaves the decisions to the operation and
 * mission rules.
 */
#include "agent/journal.hpp"

#include "records/record_table.hpp"

namespace kavro::agent {

const records::RecordTable& record_table(std::type_identity<Journal>) {
  using namespace records;
  // Entry order sets the key order written and the positions in the array form, so a moved entry
  // would change how an array is read.
  static const RecordTable table("Journal", skip_undeclared, {
      defaulted<&Journal::default_mode>("default_mode"),
      defaulted<&Journal::mode_preferences>("mode_preferences"),
      required<&Journal::operations>("operations"),
      required<&Journal::events>("events"),
      defaulted<&Journal::missions>("missions"),
  });
  return table;
}

std::expected<std::string, std::string> journal_write_json(const Journal& journal, std::size_t reserve) {
  return records::to_json_string(journal, reserve);
}

std::expected<Journal, std::string> journal_read_json(std::string_view bytes) {
  return records::from_json_text<Journal>(bytes);
}

std::expected<Mode, std::string> mode_read_json(std::string_view text) { return records::read_json_text_as<Mode>(text); }

nlohmann::json agent_mode_to_json_value(Mode mode) { return std::string(records::enum_name(mode)); }

// Strictly below the limit: 536,870,911 bytes pass, 536,870,912 do not.
bool journal_stored_size_readable(std::uint64_t bytes) { return bytes < kJournalTextLimitBytes; }

std::expected<std::string, std::string> journal_save_text(const Journal& journal, std::size_t reserve) {
  auto text = journal_write_json(journal, reserve);
  // The writer's own failure text is dropped here; callers see only the fixed message.
  if (!text) return std::unexpected(std::string(kJournalInvalid));
  // The same bound as the load, so that a journal saved is a journal read.
  if (!journal_stored_size_readable(text->size())) return std::unexpected(std::string(kJournalFull));
  return text;
}

bool journal_after_restart(Journal& journal) {
  bool changed = false;
  // `|=` still makes the call once `changed` is true; a short-circuiting `||` would leave later
  // operations and missions with their old status.
  for (auto& operation : journal.operations) changed |= operation_expire_after_restart(operation);
  for (auto& mission : journal.missions) changed |= mission_wait_after_restart(mission);
  return changed;
}

}  // namespace kavro::agent
