#pragma once
// Merging one legacy state file into the current one: the conversation store, the agent
// journal and the stored-reference registry, each by its own rule. Values are parsed JSON
// (objects ordered by key); nothing here touches a file.
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::private_storage {

// The JSON value of `bytes` as the record reader reads it (its nesting budget, duplicate keys
// with the later one winning), or nothing when they are not one JSON text.
std::optional<nlohmann::json> migration_parse_json(std::string_view bytes);

// Merges the records of `legacy`[field] into `current`[field] by their text `id_key`: a record
// whose id the current array lacks is appended; a record present on both sides keeps the
// current one. Values are compared with records::json_value_equal (1 and 1.0 differ). For "conversations" a differing record is resolved by its `messages`: the legacy
// conversation replaces the current one (at its place) only when its message list strictly
// extends the current list; when the lists are equal, or the legacy list is a strict prefix
// of the current one, the current conversation stays. Errors:
//   "KAVRO_MIGRATION_RECORD_ID_REQUIRED"      a legacy record without a text id
//   "KAVRO_HISTORY_INVALID"                   a differing conversation without a messages array
//   "KAVRO_HISTORY_CONFLICT_SOURCE_PRESERVED" neither message list extends the other
// `current` must be an object; a `legacy` that is not one, or whose field is not an array,
// changes nothing. Records taken over are moved out of `legacy`.
std::expected<void, std::string> merge_records_by_id(nlohmann::json& current,
                                                     nlohmann::json& legacy,
                                                     std::string_view field,
                                                     std::string_view id_key);

// The merge of the legacy value of the state file `file_name` into its current value:
//   gateway-r7.json   `version`, `principal` and `project` must be equal
//                     ("KAVRO_HISTORY_IDENTITY_MISMATCH"); then `conversations` by `id`; then
//                     legacy-only keys of `chat_metadata` are added
//   agent-r7.json     `operations` and `missions` by `id`, `events` by `event_id`
//   any other         the stored-reference registry: arrays merged by `id`
//                     ("KAVRO_REFERENCE_ID_REQUIRED",
//                      "KAVRO_REFERENCE_MIGRATION_CONFLICT_SOURCES_PRESERVED")
// A current gateway-r7.json or agent-r7.json that is null counts as an empty object; one that
// is neither null nor an object cannot be merged: "KAVRO_CURRENT_JSON_INVALID".
// Both values are taken over (a state file may hold hundreds of megabytes: nothing is copied).
std::expected<nlohmann::json, std::string> migration_merge_state_file(nlohmann::json current,
                                                                      nlohmann::json legacy,
                                                                      std::string_view file_name);

}  // namespace kavro::private_storage
