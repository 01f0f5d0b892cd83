#pragma once
// The identifier test for workspace, session, request, node and reference ids.
#include <string_view>

namespace kavro::common {

// True when `text` has 1 to 100 bytes, each an ASCII letter, digit, '-', '.' or '_'. The
// class is exact: "." and ".." and "-x" pass it, which is safe for map keys and JSON text.
bool is_safe_identifier(std::string_view text);

// For an id that becomes a path component or a command argument: is_safe_identifier, and
// neither "." nor ".." nor beginning with '-'.
bool is_safe_path_identifier(std::string_view text);

}  // namespace kavro::common
