#pragma once
// Readers of the named records that commands take as arguments (object form or an array of
// the fields in declaration order), and of their enumerations. Bounds is checked here; the
// agent and gateway records by their owners' readers, the enumerations by the records' reader.
#include "app/commands/command_table.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace kavro::app {

// Checks one record value; the error is the JSON reader's description of the mismatch.
std::expected<void, std::string> check_record_argument(RecordKind kind, const nlohmann::json& value);

// Reads a `Provider` or `Mode` argument as the records read every enumeration: the variant's
// name as a string, or an object whose one member is the name with the value null
// ({"openai":null}). The variant's name, or the JSON reader's description of the mismatch.
std::expected<std::string_view, std::string> read_enumeration_argument(ArgKind kind, const nlohmann::json& value);

}  // namespace kavro::app
