#include "common/marker_search.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace kavro::common {

bool contains_bytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

namespace {

// Up to this length a text is searched in one pass for all markers at once: a memmem call per
// marker costs more to set up than such a text takes to look through (the stream's secret check
// runs on a window of about a hundred bytes after every piece of an answer).
constexpr std::size_t kOnePassLength = 512;

bool contains_any_marker_one_pass(std::string_view haystack, std::span<const std::string_view> markers) {
  // For each byte, the markers (up to the first 16) that begin with it; a small table, cleared
  // at every call.
  std::array<std::uint16_t, 256> starting{};
  const std::size_t count = std::min<std::size_t>(markers.size(), 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (markers[i].empty()) return true;
    starting[static_cast<unsigned char>(markers[i].front())] |= static_cast<std::uint16_t>(1u << i);
  }
  for (std::size_t at = 0; at < haystack.size(); ++at) {
    for (unsigned left = starting[static_cast<unsigned char>(haystack[at])]; left != 0; left &= left - 1) {
      const std::string_view marker = markers[static_cast<std::size_t>(std::countr_zero(left))];
      if (marker.size() > haystack.size() - at) continue;
      // Byte by byte: most places part at the second byte, sooner than a call to memcmp returns.
      std::size_t same = 1;
      while (same < marker.size() && marker[same] == haystack[at + same]) ++same;
      if (same == marker.size()) return true;
    }
  }
  for (std::size_t i = count; i < markers.size(); ++i) {
    if (contains_bytes(haystack, markers[i])) return true;
  }
  return false;
}

}  // namespace

bool contains_any_marker(std::string_view haystack, std::span<const std::string_view> markers) {
  if (haystack.size() <= kOnePassLength) return contains_any_marker_one_pass(haystack, markers);
  for (const std::string_view marker : markers) {
    if (contains_bytes(haystack, marker)) return true;
  }
  return false;
}

}  // namespace kavro::common
