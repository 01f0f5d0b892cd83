#pragma once
// UTF-8 helpers shared across the system: validity, lossy decoding, counting and cutting by
// Unicode scalar values, trimming, and splitting into lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::common {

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

// The scalar value of the well-formed sequence of `length` bytes at `p`, as utf8_sequence_length
// measured it (2 to 4).
inline char32_t utf8_scalar(const unsigned char* p, std::size_t length) {
  char32_t code = length == 2 ? (p[0] & 0x1F) : length == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
  return code;
}

// True when all of `text` is well-formed UTF-8 (no surrogates, no overlong forms).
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

// How far `bytes` is valid UTF-8: `valid` is the length of its longest valid prefix, and
// `cut_short` tells that what follows that prefix is only the start of a character that the
// end of `bytes` cut short (bytes that a valid character could continue), as when a chunk of a
// larger text ends inside a character; otherwise what follows is invalid.
struct Utf8Prefix {
  std::size_t valid = 0;
  bool cut_short = false;
};
Utf8Prefix utf8_valid_prefix(std::string_view bytes);

// The last `count` Unicode scalar values of valid UTF-8 text.
std::string_view last_scalars(std::string_view text, std::size_t count);

// The longest prefix of valid UTF-8 `text` that has at most `max_bytes` bytes and ends on a
// character boundary.
std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes);

// `bytes` as UTF-8 text, each maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The number of Unicode scalar values of valid UTF-8 text.
std::size_t scalar_count(std::string_view text);

// Whether valid UTF-8 `text` holds at least `count` scalar values; stops counting there.
bool has_at_least_scalars(std::string_view text, std::size_t count);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count);

// The pieces of `text` between the characters for which `is_separator` holds, empty pieces
// dropped. Each character is handed over as its code point, an ill-formed byte as a negative value.
std::vector<std::string_view> split_at_scalars(std::string_view text, bool (*is_separator)(std::int32_t));

// Whether code point `c` has the Unicode White_Space property (false for a negative value).
bool is_unicode_white_space(std::int32_t c);

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// `text` without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Calls `on_line(number, line)` for each line of `text`: split at line feeds, a carriage return
// before the line feed dropped, a final line feed starting no extra line; numbers count from 1.
// Stops early when `on_line` returns false.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!on_line(++number, line)) return;
    start = end + 1;
  }
}

// Appends the UTF-8 bytes of the Unicode scalar value `code` (below 0x110000, no surrogate).
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace kavro::common
