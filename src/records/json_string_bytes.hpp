#pragma once
// How the bytes of a JSON string's content are told apart, shared by the records' reader and
// writer: plain bytes stand as they are; a quote, a backslash or a control character is an
// escape (or ends the string); a byte of 0x80 or above starts a multi-byte sequence to check.
#include <array>
#include <cstdint>
#include <cstring>

namespace kavro::records::json_string_bytes {

// For each byte: 0 plain, 1 a quote, a backslash or a control character, 2 the start of a
// multi-byte sequence.
inline constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

// True when all eight bytes at `p` are plain. Each test below leaves a high bit set in some byte
// exactly when one of the eight bytes matches it (a borrow can only mark bytes above a match), so
// the eight bytes are looked at together and long plain texts pass eight bytes per step.
inline bool plain_block(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, p, sizeof bytes);
  const std::uint64_t quote = bytes ^ (kOnes * '"');
  const std::uint64_t backslash = bytes ^ (kOnes * '\\');
  const std::uint64_t marked = ((bytes - kOnes * 0x20) & ~bytes) | ((quote - kOnes) & ~quote) |
                               ((backslash - kOnes) & ~backslash) | bytes;
  return (marked & kHigh) == 0;
}

}  // namespace kavro::records::json_string_bytes
