#pragma once
// A failure as the error of a std::expected<T, std::string>, the code or text it carries:
//
//   if (!found) return common::fail("STATE_FILE_MISSING");
#include <expected>
#include <string>
#include <string_view>

namespace kavro::common {

inline std::unexpected<std::string> fail(std::string_view code) {
  return std::unexpected(std::string(code));
}

}  // namespace kavro::common
