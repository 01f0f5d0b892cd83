#pragma once
// The `readback` of an operation result that wrote a file: how the file read back after it
// was written compared with what was meant to be written.
#include <string_view>

namespace kavro::agent::readback_status {

inline constexpr std::string_view kMatch = "MATCH";  // it read back exactly as written

}  // namespace kavro::agent::readback_status
