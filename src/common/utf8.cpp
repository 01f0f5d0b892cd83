/*
 * Works on UTF-8 text by scalar value: repairing, measuring, cutting, trimming, splitting and
 * encoding it. The functions share no state, and those that cut or split return views into the
 * caller's bytes, so that text must outlive the result. Counting and cutting by characters only
 * tells continuation bytes from the others and so relies on text already known to be valid. The
 * lossy decoder, the trimmer and the splitter decode with ICU's macros, which give a negative
 * value for ill-formed input and still move on.
 */
#include "common/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kavro::common {
namespace {

// Continuation bytes have the form 10xxxxxx; in valid text each other byte starts exactly one
// scalar value, which is what the counting below relies on.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  // Valid text is copied whole; the decoding loop runs only when there is something to replace.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // The macro moves `i` past the character or the ill-formed subpart, so each turn makes
    // progress and `start` to `i` is exactly what was read.
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the maximal ill-formed subpart
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

namespace {

// Whether the bytes from `p` to `end`, fewer than their lead byte announces, are a valid start
// of a character.
bool valid_start_cut_short(const unsigned char* p, const unsigned char* end) {
  // The lead byte fixes the length and narrows the range of the second byte. E2 82 at the end is a
  // valid start, as it needs three bytes and has two in range; ED A0 is not, as the second byte
  // after ED may not pass 9F.
  const unsigned char b0 = p[0];
  std::size_t needed = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 3;
    if (b0 == 0xE0) second_low = 0xA0;   // no overlong form
    if (b0 == 0xED) second_high = 0x9F;  // no surrogate
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 4;
    if (b0 == 0xF0) second_low = 0x90;   // no overlong form
    if (b0 == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return false;
  }
  const auto available = static_cast<std::size_t>(end - p);
  // With all its bytes present, the sequence failed for another reason than being cut short.
  if (available >= needed) return false;
  for (std::size_t k = 1; k < available; ++k) {
    const unsigned char b = p[k];
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    if (b < low || b > high) return false;
  }
  return true;
}

}  // namespace

Utf8Prefix utf8_valid_prefix(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const auto* p = begin;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = utf8_sequence_length(p, end);
    // A zero length means either invalid bytes or a sequence that `end` interrupts; the second
    // check tells them apart.
    if (n == 0) return Utf8Prefix{static_cast<std::size_t>(p - begin), valid_start_cut_short(p, end)};
    p += n;
  }
  return Utf8Prefix{bytes.size(), false};
}

// Steps back from the end, counting lead bytes. In "a€b" (five bytes) with a count of 2, it passes
// "b" at 4, then stops at the lead byte at 1 and returns "€b". A larger count returns the whole
// text.
std::string_view last_scalars(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  std::size_t seen = 0;
  while (start > 0 && seen < count) {
    --start;
    if (!is_continuation(text[start])) ++seen;
  }
  return text.substr(start);
}

std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // `text[cut]` is the first byte left out; while it is a continuation byte the cut would split a
  // character. For "a€" and 3 bytes, the cut moves from 3 to 1 and leaves "a".
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  return text.substr(0, cut);
}

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

bool has_at_least_scalars(std::string_view text, std::size_t count) {
  if (text.size() < count) return false;  // a scalar value takes at least one byte
  std::size_t seen = 0;
  for (const char c : text) {
    if (!is_continuation(c) && ++seen >= count) return true;
  }
  // Reached with a count of 0 only when the text is empty, which then holds enough.
  return seen >= count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cut falls at the lead byte of the character after the last one wanted, so the
    // continuation bytes of that last one stay in.
    if (!is_continuation(text[i]) && seen++ == count) return text.substr(0, i);
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Reading backwards stops at `begin`, so text of white space alone gives an empty view and
  // nothing is examined twice.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(data, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_at_scalars(std::string_view text, bool (*is_separator)(std::int32_t)) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::vector<std::string_view> pieces;
  int32_t at = 0;
  int32_t start = 0;
  while (at < length) {
    const int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (is_separator(c)) {
      // Adjacent separators leave `here` equal to `start`, hence no empty piece.
      if (here > start) pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
      start = at;
    }
  }
  if (length > start) pieces.push_back(text.substr(static_cast<std::size_t>(start)));
  return pieces;
}

bool is_unicode_white_space(std::int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  return split_at_scalars(text, is_unicode_white_space);
}

// Each further byte carries six bits, highest first: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace kavro::common
