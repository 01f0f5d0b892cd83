#include "common/marker_search.hpp"

#include <string.h>

namespace kavro::common {

bool contains_bytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

bool contains_any_marker(std::string_view haystack, std::span<const std::string_view> markers) {
  for (const std::string_view marker : markers) {
    if (contains_bytes(haystack, marker)) return true;
  }
  return false;
}

}  // namespace kavro::common
