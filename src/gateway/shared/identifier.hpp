#pragma once
// The identifier test for workspace, session, request, node and reference ids.
#include <string_view>

namespace kavro::gateway {

// True when `text` has 1 to 100 bytes, each an ASCII letter, digit, '-', '.' or '_'.
bool is_safe_identifier(std::string_view text);

}  // namespace kavro::gateway
