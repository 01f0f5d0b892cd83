#pragma once
// Indented JSON text written straight from canonical text (records/json_text_value.hpp): the form
// of nlohmann-json's dump(2), with no tree built for the value. Two spaces per level, ": "
// between key and value, "[]" and "{}" for an empty array and object, strings as they stand
// (their escapes are the dump's own), floats as the dump writes them.
#include <string>
#include <string_view>

namespace kavro::vertex {

// Appends a line feed and the indentation of `level`.
void append_line_break(std::string& out, int level);

// Appends the canonical JSON text `canonical` indented as it stands at `level` (its first line
// follows what `out` holds; its later lines are indented from `level`).
void append_indented(std::string& out, std::string_view canonical, int level);

}  // namespace kavro::vertex
