#pragma once
// Readers of the named records that commands take as arguments (object form or an array of
// the fields in declaration order). Bounds is checked here; the agent and gateway records by
// their owners' readers.
#include "app/commands/command_table.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace kavro::app {

// Checks one record value; the error is the JSON reader's description of the mismatch.
std::expected<void, std::string> check_record_argument(RecordKind kind, const nlohmann::json& value);

// The provider and mode names accepted by `Provider` and `Mode` arguments.
bool is_provider_name(std::string_view name);
bool is_mode_name(std::string_view name);

}  // namespace kavro::app
