#pragma once
// Journal: the agent's whole persisted state, stored as agent-r7.json in the private folder:
// the mode chosen per chat and the mode last chosen overall, every operation, the event log
// and every mission. The agent runtime loads it once at start, changes it under its lock and
// writes it whole after each change.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/journal_levels.hpp"
#include "agent/mission.hpp"
#include "agent/mode.hpp"
#include "agent/operation.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::agent {

struct Journal {
  Mode default_mode = Mode::Ask;                           // the mode last chosen or granted in any chat
  std::unordered_map<std::string, Mode> mode_preferences;  // conversation id -> that chat's mode
  std::vector<Operation> operations;                       // every chat's, in the order added
  std::vector<records::JsonValue> events;                  // the event log, oldest first; any JSON
  std::vector<Mission> missions;                           // every chat's, in the order added

  bool operator==(const Journal&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Journal>);

// The journal's compact text: default_mode, mode_preferences (by conversation id), operations,
// events (objects with their keys in byte order), missions. The empty journal is
// {"default_mode":"Ask","mode_preferences":{},"operations":[],"events":[],"missions":[]}.
// Fails on text that is not UTF-8 and on a value nested deeper than the reader accepts
// ("recursion limit exceeded"), so that nothing unreadable is ever written. `reserve` bytes are
// set aside first: a text that grows past its buffer many times over costs far more than it.
std::expected<std::string, std::string> journal_write_json(const Journal& journal, std::size_t reserve = 128);
// Reads the stored text: the object form (undeclared keys read and dropped; `operations` and
// `events` required) or the array form of up to five elements.
std::expected<Journal, std::string> journal_read_json(std::string_view bytes);

// Reads a mode from a whole JSON text: "Ask", "Automatic" or "FullControl", or an object with
// one of them as its only key and null as its value.
std::expected<Mode, std::string> mode_read_json(std::string_view text);
// The mode as a JSON string value.
nlohmann::json agent_mode_to_json_value(Mode mode);

// One size bound on both sides of the stored journal: a stored text is read only when it is
// shorter than this, and a save refuses a text that is not, so that every save can be loaded.
inline constexpr std::uint64_t kJournalTextLimitBytes = 536'870'912;
inline constexpr std::string_view kJournalInvalid = "Registro inválido";
inline constexpr std::string_view kJournalFull = "Registro lleno";

// Whether a stored journal of `bytes` bytes is to be read at start.
bool journal_stored_size_readable(std::uint64_t bytes);
// The text a save writes: journal_write_json's, refused with kJournalInvalid when it cannot be
// written and with kJournalFull when it is not below kJournalTextLimitBytes.
std::expected<std::string, std::string> journal_save_text(const Journal& journal, std::size_t reserve = 128);

// No grant survives a restart: operations left PENDING, APPROVED or DISPATCHED expire and
// missions left READY, RUNNING or WAITING_APPROVAL wait for their dependencies again.
// Returns whether anything changed.
bool journal_after_restart(Journal& journal);

}  // namespace kavro::agent
