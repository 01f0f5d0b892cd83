#include "shell/ascii_json.hpp"

#include "common/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kavro::shell {
namespace {

char32_t scalar_at(const unsigned char* p, std::size_t length) {
  if (length == 2) return static_cast<char32_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
  if (length == 3) return static_cast<char32_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  return static_cast<char32_t>(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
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
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const std::size_t length = common::utf8_sequence_length(p, end);
    if (length == 0) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const char32_t scalar = scalar_at(p, length);
    if (scalar > 0xFFFF) {
      const char32_t high = 0xD800 + ((scalar - 0x10000) >> 10);
      const char32_t low = 0xDC00 + ((scalar - 0x10000) & 0x3FF);
      fmt::format_to(std::back_inserter(out), "\\u{:04x}\\u{:04x}", static_cast<unsigned>(high), static_cast<unsigned>(low));
    } else {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(scalar));
    }
    p += length;
  }
  return out;
}

}  // namespace kavro::shell
