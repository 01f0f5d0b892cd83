#pragma once
// UTF-8 validity, shared by the JSON reader and writer.
#include <cstddef>
#include <string_view>

namespace kavro::records {

// The length (2 to 4) of the valid multi-byte UTF-8 sequence starting at `p` (whose first byte
// is 0x80 or above), or 0 when it is not valid UTF-8: a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, or a sequence cut short by `end`.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  const auto available = static_cast<std::size_t>(end - p);
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return available >= 2 && continuation(p[1]) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (available < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && p[1] >= 0xA0) return 0;  // UTF-16 surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (available < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Whether all of `text` is valid UTF-8.
inline bool is_valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace kavro::records
