/*
 * Copies runs of ASCII unchanged and decodes each longer UTF-8 sequence to a scalar, which is
 * written as one or two UTF-16 escapes.
 */
#include "shell/ascii_json.hpp"

#include "common/utf8.hpp"

#include <algorithm>

namespace kavro::shell {
namespace {

// Appends \uXXXX for one UTF-16 unit.
void append_escape(std::string& out, char32_t unit) {
  constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

std::string ascii_json(std::string_view text) {
  const auto past_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (std::none_of(text.begin(), text.end(), past_ascii)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      const auto* run = p;
      while (p < end && *p < 0x80) ++p;
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      continue;
    }
    const std::size_t length = common::utf8_sequence_length(p, end);
    // With no valid sequence here, one byte is copied and the scan resumes at the next, so the
    // loop still advances.
    if (length == 0) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const char32_t scalar = common::utf8_scalar(p, length);
    if (scalar > 0xFFFF) {
      append_escape(out, 0xD800 + ((scalar - 0x10000) >> 10));
      append_escape(out, 0xDC00 + ((scalar - 0x10000) & 0x3FF));
    } else {
      append_escape(out, scalar);
    }
    p += length;
  }
  return out;
}

}  // namespace kavro::shell
