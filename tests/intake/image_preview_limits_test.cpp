/*
 * Feeds handmade PNG, JPEG and WEBP bytes to image_preview_limits and compares the outcome with
 * either an image size or an exact refusal text. Each test fills a table of cases and passes the
 * rows one by one to a shared check, so a new case is just a new row. Several rows carry two
 * faults at once, and the text they expect fixes which step must come first. The tests share no
 * changing state and can run in any order.
 */
#include "intake/image_preview_limits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.hpp"

namespace kavro::intake {
namespace {

using namespace testing;

// Covers both limits and also a side of zero, so a row expecting it does not tell which rule was
// broken; the row's name does.
const std::string kLimitText = "Vista previa limitada a 24 megapíxeles y 12000 píxeles por lado";

struct Case {
  std::string name;
  std::string data;
  std::string mime;
  std::string refusal;      // empty: accepted
  ImageSize size{};         // when accepted
};

// The ASSERT macros leave only this function, so after a failed row the caller's loop goes on with
// the next. They also guard the reads below: the size is read only when there is a value, the
// error only when there is none.
void check(const Case& c) {
  const auto result = image_preview_limits(c.data, c.mime);
  if (c.refusal.empty()) {
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_EQ(*result, c.size) << c.name;
  } else {
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.refusal) << c.name;
  }
}

TEST(ImagePreviewLimits, SizeAndDeclaredTypeComeFirst) {
  const std::string png = png_image(10, 10);
  // The first row lands exactly on the limit. The plain image has 65 bytes and the padding chunk
  // adds 12 of its own (length, type, CRC), so 7,999,923 bytes of padding give 8,000,000. The
  // second row is one byte larger with an unknown type and must get the size error, so size is
  // judged before type.
  const Case cases[] = {
      {"8,000,000 bytes pass the size step", png_image(10, 10, {}, 8'000'000 - png.size() - 12), "image/png", "", {10, 10}},
      {"8,000,001 bytes of an unknown type", std::string(8'000'001, 'x'), "image/gif", "Imagen superior a 8 MB para vista previa"},
      {"type in other letter case", png, "image/PNG", "Vista de imagen no compatible"},
      {"three-letter JPEG type", jpeg_image(10, 10), "image/jpg", "Vista de imagen no compatible"},
      {"PNG declared as JPEG", png, "image/jpeg", "JPEG inválido"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ImagePreviewLimits, PngChunksAreWalkedWithTheirCrcs) {
  const std::string head = png_signature() + png_ihdr(4, 4);
  const std::string idat = png_chunk("IDAT", "x");
  const std::string iend = png_chunk("IEND", "");
  // 12,000 × 2,000 is exactly 24,000,000 pixels and passes, while one more row makes 24,012,000.
  // The two rows with both an animation chunk and a bad CRC fix the order: chunks are judged in
  // file order, and an acTL chunk is refused for its type before its own CRC counts.
  const Case cases[] = {
      {"12,000 × 2,000", png_image(12'000, 2'000), "image/png", "", {12'000, 2'000}},
      {"12,000 × 2,001", png_image(12'000, 2'001), "image/png", kLimitText},
      {"12,001 × 1", png_image(12'001, 1), "image/png", kLimitText},
      {"zero width", png_image(0, 5), "image/png", kLimitText},
      {"one byte after IEND", png_image(4, 4) + "x", "image/png", "Final PNG inválido"},
      {"IEND with data", head + idat + png_chunk("IEND", "x"), "image/png", "Final PNG inválido"},
      {"IHDR then IEND", head + iend, "image/png", "PNG incompleto"},
      {"no IEND", head + idat, "image/png", "PNG incompleto"},
      {"20 bytes", head.substr(0, 20), "image/png", "PNG incompleto"},
      {"first chunk not IHDR", png_signature() + png_chunk("IDAT", std::string(13, 'a')), "image/png", "Cabecera PNG inválida"},
      {"chunk body past the end", head + idat.substr(0, idat.size() - 1), "image/png", "PNG truncado"},
      {"animated, its CRC wrong", head + png_chunk("acTL", "12345678", true) + idat + iend, "image/png",
       "PNG animado requiere un procesador específico"},
      {"bad CRC before the animation", png_signature() + png_ihdr(4, 4, true) + png_chunk("acTL", "12345678") + idat + iend,
       "image/png", "PNG con CRC inválido"},
      {"bad CRC of IEND", head + idat + png_chunk("IEND", "", true), "image/png", "PNG con CRC inválido"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ImagePreviewLimits, JpegMarkersAreWalkedToTheFirstFrame) {
  const std::string soi("\xff\xd8", 2);
  // Width and height differ in each accepted row, because the frame stores height first and a swap
  // would otherwise go unnoticed. C4, C8 and CC lie among the frame markers but are not frames, so
  // they must be skipped, as must the extra FF byte before C1. The frame of length 7 has all its
  // bytes present (2 for the length plus 5), so it fails for its size and not as truncated.
  const Case cases[] = {
      {"baseline", jpeg_image(640, 480), "image/jpeg", "", {640, 480}},
      {"progressive", soi + jpeg_frame(0xC2, 30, 20), "image/jpeg", "", {30, 20}},
      {"DHT, JPG and DAC skipped", soi + jpeg_segment(0xC4, "ab") + jpeg_segment(0xC8, "") + jpeg_segment(0xCC, "x") +
                                       std::string("\xff\xff", 2) + jpeg_frame(0xC1, 7, 9).substr(1),
       "image/jpeg", "", {7, 9}},
      {"scan before any frame", soi + jpeg_segment(0xDA, "abc"), "image/jpeg", "JPEG sin dimensiones válidas"},
      {"frame of length 7", soi + std::string("\xff\xc0\x00\x07", 4) + std::string(5, '\0'), "image/jpeg",
       "Tamaño JPEG inválido"},
      {"only the start marker", soi, "image/jpeg", "JPEG sin dimensiones válidas"},
      {"no marker byte", soi + "x", "image/jpeg", "Marcador JPEG inválido"},
      {"segment past the end", soi + std::string("\xff\xe0\x00\x10", 4), "image/jpeg", "JPEG truncado"},
      {"ends after a segment", soi + jpeg_segment(0xE0, "JFIF"), "image/jpeg", "JPEG sin dimensiones válidas"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ImagePreviewLimits, WebpHeadersGiveTheCanvas) {
  // A lossy chunk up to its dimensions: name, size, three bytes of frame tag and the fixed start
  // code. Rows append width and height as two bytes each.
  const std::string lossy_start = std::string("VP8 ") + le(0, 4) + std::string(3, '\0') + std::string("\x9d\x01\x2a", 3);
  // Lossy sides use the low 14 bits, so 0xC000 | 300 reads as 300 and 0x4000 as 0. The other two
  // forms store each side minus one: 49 and 99 packed into 14 bits each give 50 × 100, and 799 and
  // 599 in three bytes each give 800 × 600. The size fields are zero even in accepted rows, so
  // they are not compared with the data.
  const Case cases[] = {
      {"lossy", webp_header(lossy_start + le(0xC000 | 300, 2) + le(200, 2)), "image/webp", "", {300, 200}},
      {"lossy, 14-bit width 0", webp_header(lossy_start + le(0x4000, 2) + le(200, 2)), "image/webp", kLimitText},
      {"lossless", webp_header("VP8L" + le(0, 4) + "\x2f" + le((99u << 14) | 49u, 4)), "image/webp", "", {50, 100}},
      {"lossless without its signature byte", webp_header("VP8L" + le(0, 4) + "\x2e" + le(0, 4)), "image/webp", "WEBP truncado"},
      {"extended, 20 bytes", webp_header("VP8X" + le(0, 4)), "image/webp", "WEBP animado requiere un procesador específico"},
      {"extended, animated", webp_header("VP8X" + le(0, 4) + "\x02" + std::string(9, '\0')), "image/webp",
       "WEBP animado requiere un procesador específico"},
      {"extended still", webp_header("VP8X" + le(0, 4) + std::string(4, '\0') + le(799, 3) + le(599, 3)),
       "image/webp", "", {800, 600}},
      {"no VP8 chunk", webp_header("ALPH" + le(0, 4)), "image/webp", "WEBP no compatible"},
      {"no RIFF header", "RIFX" + le(0, 4) + "WEBP", "image/webp", "WEBP inválido"},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace kavro::intake
