#pragma once
// Image containers made by the tests, byte by byte: PNG chunks with their CRC-32 (zlib's), JPEG
// segments and WEBP headers, just large enough for the container walk that checks them.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::intake::testing {

inline std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string png_chunk(std::string_view type, std::string_view data, bool bad_crc = false) {
  std::string body = std::string(type) + std::string(data);
  auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  if (bad_crc) crc ^= 1;
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

inline std::string png_signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

inline std::string png_ihdr(std::uint32_t width, std::uint32_t height, bool bad_crc = false) {
  return png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5), bad_crc);
}

// A complete PNG of the given size; `extra` holds chunks placed before the image data, and
// `padding` bytes of an ancillary chunk make the file as large as a test needs.
inline std::string png_image(std::uint32_t width, std::uint32_t height, std::string extra = {}, std::size_t padding = 0) {
  std::string png = png_signature() + png_ihdr(width, height) + extra;
  if (padding > 0) png += png_chunk("tEXt", std::string(padding, 'a'));
  return png + png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
}

inline std::string be16(std::uint32_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// A JPEG segment: marker, its length (counting itself) and its bytes.
inline std::string jpeg_segment(unsigned char marker, std::string_view data) {
  return std::string("\xff", 1) + static_cast<char>(marker) + be16(static_cast<std::uint32_t>(data.size() + 2)) +
         std::string(data);
}

inline std::string jpeg_frame(unsigned char marker, std::uint32_t width, std::uint32_t height) {
  return jpeg_segment(marker, std::string("\x08", 1) + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
}

inline std::string jpeg_image(std::uint32_t width, std::uint32_t height) {
  return std::string("\xff\xd8", 2) + jpeg_segment(0xE0, "JFIF") + jpeg_frame(0xC0, width, height) +
         std::string("\xff\xd9", 2);
}

inline std::string le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string webp_header(std::string_view chunk) { return "RIFF" + le(0, 4) + "WEBP" + std::string(chunk); }

}  // namespace kavro::intake::testing
