/*
 * Walks UTF-8 text one code point at a time with ICU and builds the white space tests, the
 * trimming, the splitting and the counting on that walk. The callback's return value decides
 * whether the walk goes on, so a search can stop at its first hit. Trimmed and split results are
 * views into the caller's text, which has to outlive them, while join_words returns a string of
 * its own.
 */
#include "vertex/evidence/text_scan.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kavro::vertex::verdict {
namespace {

// Calls on_char(code point, start, end) for each character; an ill-formed byte is U+FFFD.
template <typename OnChar>
void for_each_char(std::string_view text, OnChar&& on_char) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (!on_char(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  // Digits and fractions are not alphabetic, so the number categories are tested as well: 7 is a
  // decimal digit and ½ an other number.
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool contains_white_space(std::string_view text) {
  bool found = false;
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    found = is_white_space(c);
    return !found;
  });
  return found;
}

std::string_view trim_leading_white_space(std::string_view text) {
  // Stays at the end when the text is empty or all white space, so substr gives an empty view.
  std::size_t first = text.size();
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t) {
    if (is_white_space(c)) return true;
    first = start;
    return false;
  });
  return text.substr(first);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t) {
    if (is_white_space(c)) {
      // In "a  b" the first blank closes the piece "a"; the second finds no open piece and adds
      // nothing.
      if (in_piece) pieces.push_back(text.substr(piece_start, start - piece_start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      piece_start = start;
    }
    return true;
  });
  // A piece that runs to the end of the text has no white space after it to close it, so it is
  // added here.
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string join_words(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](char32_t, std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace kavro::vertex::verdict
