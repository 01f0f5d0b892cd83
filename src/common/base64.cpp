/*
 * Turns bytes into Base64 and back through 24-bit groups, three bytes against four characters. The
 * encoder indexes the alphabet directly, and the decoder uses its inverse, a table built at
 * compile time. Decoding stops at the first broken rule and drops what it had gathered.
 */
#include "common/base64.hpp"

#include <array>
#include <cstdint>

namespace kavro::common {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

// Entries start as kNotBase64 because 0 is the value of 'A'. '=' keeps that mark too, so padding
// in a wrong place fails as a bad character.
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& value : values) value = kNotBase64;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep a byte above 0x7F from sign-extending over its neighbours. "Man" becomes
    // "TWFu".
    const std::uint32_t group = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) | static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // One byte left, "M", gives "TQ=="; two, "Ma", give "TWE=".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A text that is not empty has at least four characters here, so size() - 2 stays in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t value = 0;
      if (j < data_chars) {
        value = kValues[static_cast<unsigned char>(text[i + j])];
        if (value == kNotBase64) return std::nullopt;
      }
      // Padding shifts in zero bits, which keeps the data bytes at the same positions in a short
      // group.
      group = (group << 6) | value;
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    if (data_chars == 4) {
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
    } else if (data_chars == 3) {
      // "TWE=" passes, but "TWF=" leaves 0x40 in the low byte and is refused.
      if ((group & 0xFF) != 0) return std::nullopt;  // leftover bits must be zero
      out += static_cast<char>((group >> 8) & 0xFF);
    } else if ((group & 0xFFFF) != 0) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace kavro::common
