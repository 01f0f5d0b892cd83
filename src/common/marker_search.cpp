#include "common/marker_search.hpp"

#include <string.h>

#include <array>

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
  std::array<bool, 256> starts{};  // the first bytes of the markers
  for (const std::string_view marker : markers) {
    if (marker.empty()) return true;
    starts[static_cast<unsigned char>(marker.front())] = true;
  }
  for (std::size_t at = 0; at < haystack.size(); ++at) {
    if (!starts[static_cast<unsigned char>(haystack[at])]) continue;
    const std::string_view rest = haystack.substr(at);
    for (const std::string_view marker : markers) {
      if (marker.size() > rest.size()) continue;
      // Byte by byte: most places part at the second byte, sooner than a call to memcmp returns.
      std::size_t same = 0;
      while (same < marker.size() && marker[same] == rest[same]) ++same;
      if (same == marker.size()) return true;
    }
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
