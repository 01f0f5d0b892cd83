/*
 * Decodes UTF-8 into scalar values, first replacing ill-formed input so that the loop can rely on
 * complete sequences.
 */
#include "computer/text_scalars.hpp"

#include "common/utf8.hpp"

namespace kavro::computer {

std::u32string scalars_of(std::string_view text) {
  const std::string valid = common::utf8_lossy(text);
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const auto* end = p + valid.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(*p++);
      continue;
    }
    const std::size_t length = common::utf8_sequence_length(p, end);
    // The mask drops the length bits of the lead byte: for C3 A9 it is 0x1F, leaving 3, and (3 <<
    // 6) | 0x29 gives U+00E9.
    char32_t value = p[0] & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (p[i] & 0x3F);
    out.push_back(value);
    p += length;
  }
  return out;
}

}  // namespace kavro::computer
