/*
 * Tests ids byte by byte with explicit ASCII ranges, so the locale has no influence.
 */
#include "common/identifier.hpp"

namespace kavro::common {

bool is_safe_identifier(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_safe_path_identifier(std::string_view text) {
  // The plain test comes first, so front() is never called on an empty text.
  return is_safe_identifier(text) && text != "." && text != ".." && text.front() != '-';
}

}  // namespace kavro::common
