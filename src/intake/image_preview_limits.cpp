/*
 * Reads the dimensions of a PNG, JPEG or WebP image straight from its bytes, without decoding
 * pixels, and refuses images that are too large, malformed or marked as animated. The declared
 * MIME type picks one parser, which must recognise its own format. Each parser checks lengths
 * before it reads through the unchecked byte helpers, and passes the size it finds to one shared
 * limit check.
 */
#include "intake/image_preview_limits.hpp"

#include <array>
#include <cstddef>

namespace kavro::intake {
namespace {

using Result = std::expected<ImageSize, std::string>;

Result refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The cast matters where char is signed: 0x89 would otherwise widen to 0xFFFFFF89. There is no
// bounds check, so callers must have proven that `at` lies inside the data.
std::uint32_t byte_at(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

// Big-endian, as PNG and JPEG store numbers: bytes 01 02 give 258. The little-endian readers for
// WebP would give 513.
std::uint32_t be16(std::string_view data, std::size_t at) { return byte_at(data, at) << 8 | byte_at(data, at + 1); }

std::uint32_t be32(std::string_view data, std::size_t at) { return be16(data, at) << 16 | be16(data, at + 2); }

std::uint32_t le16(std::string_view data, std::size_t at) { return byte_at(data, at) | byte_at(data, at + 1) << 8; }

std::uint32_t le24(std::string_view data, std::size_t at) { return le16(data, at) | byte_at(data, at + 2) << 16; }

std::uint32_t le32(std::string_view data, std::size_t at) { return le24(data, at) | byte_at(data, at + 3) << 24; }

// The CRC-32 of PNG chunks (ISO 3309, reflected polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight shifts, one per bit of the index, precompute what crc32 then applies a whole byte at a
    // time.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

Result within_limits(std::uint32_t width, std::uint32_t height) {
  // The product is widened to 64 bits so that large sides cannot wrap around to a small pixel
  // count.
  if (width < 1 || width > kPreviewMaxSide || height < 1 || height > kPreviewMaxSide ||
      static_cast<std::uint64_t>(width) * height > kPreviewMaxPixels) {
    return refuse("Vista previa limitada a 24 megapíxeles y 12000 píxeles por lado");
  }
  return ImageSize{width, height};
}

Result png_size(std::string_view data) {
  // The explicit length 16 is needed because the literal contains zero bytes, where a plain
  // conversion would stop. It covers the 8-byte signature, the IHDR length 13 and the chunk type.
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  if (data.size() < 16 || !data.starts_with(kSignature)) return refuse("Cabecera PNG inválida");
  if (data.size() < 24) return refuse("PNG incompleto");
  const std::uint32_t width = be32(data, 16);
  const std::uint32_t height = be32(data, 20);
  bool image_data = false;
  // Starts at IHDR itself, so the chunk that supplied the dimensions has its CRC checked too. With
  // length 13 it takes 25 bytes, and the next chunk begins at 33.
  std::size_t at = 8;
  while (true) {
    if (at >= data.size()) return refuse("PNG incompleto");
    if (data.size() - at < 4) return refuse("PNG truncado");
    const std::uint64_t length = be32(data, at);
    // A chunk adds 12 bytes to its data: length, type and CRC, 4 each. `length` is 64-bit, so even
    // 0xFFFFFFFF plus 12 does not wrap.
    if (12 + length > data.size() - at) return refuse("PNG truncado");
    const std::string_view type = data.substr(at + 4, 4);
    if (type == "acTL") return refuse("PNG animado requiere un procesador específico");
    if (crc32(data.substr(at + 4, 4 + length)) != be32(data, at + 8 + length)) return refuse("PNG con CRC inválido");
    if (type == "IDAT") image_data = true;
    if (type == "IEND") {
      // IEND must be empty and end exactly at the last byte, so data appended after the image is
      // refused.
      if (length != 0 || at + 12 != data.size()) return refuse("Final PNG inválido");
      if (!image_data) return refuse("PNG incompleto");
      return within_limits(width, height);
    }
    at += 12 + length;
  }
}

// Start-of-frame markers carry the dimensions. C4, C8 and CC fall in the same range but mean
// Huffman tables, a reserved code and arithmetic conditioning.
bool is_frame_marker(std::uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Result jpeg_size(std::string_view data) {
  if (data.size() < 2 || byte_at(data, 0) != 0xFF || byte_at(data, 1) != 0xD8) return refuse("JPEG inválido");
  if (data.size() == 2) return refuse("JPEG sin dimensiones válidas");
  std::size_t at = 2;
  while (true) {
    // `at` is inside the data on every pass: the size check before the loop and the end checks
    // before each repeat guarantee it.
    if (byte_at(data, at) != 0xFF) return refuse("Marcador JPEG inválido");
    while (at < data.size() && byte_at(data, at) == 0xFF) ++at;
    if (at >= data.size()) return refuse("JPEG truncado");
    const std::size_t p = at;
    const std::uint32_t marker = byte_at(data, p);
    // These markers stand alone with no length field, so only the marker byte is skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at = p + 1;
      if (at == data.size()) return refuse("JPEG sin dimensiones válidas");
      continue;
    }
    // The end of the image or the start of scan data came before any frame header, so no size can
    // follow.
    if (marker == 0xD9 || marker == 0xDA) return refuse("JPEG sin dimensiones válidas");
    if (p + 3 > data.size()) return refuse("JPEG truncado");
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the next
    // segment at p + 1 + length.
    const std::size_t length = be16(data, p + 1);
    if (length < 2 || p + 1 + length > data.size()) return refuse("JPEG truncado");
    if (is_frame_marker(marker)) {
      // Length 8 covers the length field, precision, height, width and component count, so the
      // reads up to p + 7 stay inside the data. Height is stored before width.
      if (length < 8) return refuse("Tamaño JPEG inválido");
      return within_limits(be16(data, p + 6), be16(data, p + 4));
    }
    at = p + 1 + length;
    if (at == data.size()) return refuse("JPEG sin dimensiones válidas");
  }
}

Result webp_size(std::string_view data) {
  if (data.size() < 12 || data.substr(0, 4) != "RIFF" || data.substr(8, 4) != "WEBP") return refuse("WEBP inválido");
  if (data.size() < 16 || data.substr(12, 3) != "VP8") return refuse("WEBP no compatible");
  // The fourth character of the first chunk's name tells lossy, lossless and extended files apart;
  // each keeps its size in a different place.
  switch (data[15]) {
    case ' ':
      if (data.size() <= 25 || data.substr(23, 3) != "\x9d\x01\x2a") return refuse("WEBP inválido");
      if (data.size() < 30) return refuse("WEBP truncado");
      // Only the low 14 bits are the size; the top two hold a scaling hint.
      return within_limits(le16(data, 26) & 0x3FFF, le16(data, 28) & 0x3FFF);
    case 'L': {
      if (data.size() <= 24 || byte_at(data, 20) != 0x2F) return refuse("WEBP truncado");
      const std::uint32_t bits = le32(data, 21);
      // Two 14-bit fields packed together, each storing the size minus one: a stored 99 means 100
      // pixels.
      return within_limits((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    case 'X':
      if (data.size() <= 20 || (byte_at(data, 20) & 0x02) != 0) {
        return refuse("WEBP animado requiere un procesador específico");
      }
      if (data.size() < 30) return refuse("WEBP truncado");
      // The canvas sides are 24-bit values, also stored minus one.
      return within_limits(1 + le24(data, 24), 1 + le24(data, 27));
    default:
      return refuse("WEBP no compatible");
  }
}

}  // namespace

std::expected<ImageSize, std::string> image_preview_limits(std::string_view data, std::string_view mime) {
  // Checked before parsing, which bounds the chunk walk and CRC work for PNG.
  if (data.size() > kPreviewMaxBytes) return refuse("Imagen superior a 8 MB para vista previa");
  if (mime == "image/png") return png_size(data);
  if (mime == "image/jpeg") return jpeg_size(data);
  if (mime == "image/webp") return webp_size(data);
  return refuse("Vista de imagen no compatible");
}

}  // namespace kavro::intake
