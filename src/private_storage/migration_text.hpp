#pragma once
// The text a legacy state file is imported as when the storage holds no current one: the compact
// text the records write for its JSON value, made without holding the value's whole tree.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::private_storage {

// The same text as records::write_json_value of migration_parse_json(`bytes`): objects with their
// keys in byte order (the later of two equal keys kept), numbers by their kind. No tree is built:
// each value is written as it is read, and an object's members are put in order from their
// written texts, so that a store of hundreds of megabytes never stands in memory as one tree and
// no node is allocated for any of its values. Errors:
//   "KAVRO_LEGACY_JSON_INVALID"      `bytes` are not one JSON text
//   "KAVRO_MIGRATION_SERIALIZATION"  the value cannot be written back
std::expected<std::string, std::string> migration_legacy_text(std::string_view bytes);

}  // namespace kavro::private_storage
