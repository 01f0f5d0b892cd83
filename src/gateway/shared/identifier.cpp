/*
 * Tests the length first, then compares bytes with fixed ASCII ranges, so the locale plays no part
 * and non-ASCII text fails.
 */
#include "gateway/shared/identifier.hpp"

namespace kavro::gateway {

bool is_safe_identifier(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace kavro::gateway
