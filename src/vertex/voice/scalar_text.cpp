/*
 * Converts between UTF-8 bytes and a string with one element per character, so callers can index
 * and cut by position.
 */
#include "vertex/voice/scalar_text.hpp"

#include "common/utf8.hpp"

namespace kavro::vertex::voice {

std::u32string decode_scalars(std::string_view text) {
  std::u32string scalars;
  // A character takes at least one byte, so the byte count is an upper bound and the loop doesn't
  // reallocate.
  scalars.reserve(text.size());
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      scalars.push_back(*p++);
      continue;
    }
    const std::size_t n = common::utf8_sequence_length(p, end);
    // Length 0 marks an ill-formed byte; stepping over just that byte keeps the loop moving and
    // lets decoding resume at the next one.
    if (n == 0) {
      scalars.push_back(0xFFFD);
      ++p;
      continue;
    }
    scalars.push_back(common::utf8_scalar(p, n));
    p += n;
  }
  return scalars;
}

std::string encode_scalars(std::u32string_view scalars) {
  std::string text;
  text.reserve(scalars.size());
  for (char32_t c : scalars) common::append_utf8(text, static_cast<std::uint32_t>(c));
  return text;
}

}  // namespace kavro::vertex::voice
