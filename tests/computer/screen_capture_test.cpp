/*
 * Checks how a raw RGB capture becomes a PNG, by decoding the result with libpng and comparing
 * sizes and pixels. gradient builds a picture whose colours can be computed from the coordinates,
 * scale_to_png or one of the two screenshot forms encodes it, and decode and at read it back.
 * Expected pixel values are therefore worked out in the tests and need no stored images.
 */
#include "computer/screen_capture.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "common/base64.hpp"

namespace kavro::computer {
namespace {

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = -1;
  int bit_depth = 0;
  std::string rgb;
};

// Reads the header first, notes its properties, then asks libpng for plain 8-bit RGB. A PNG that
// cannot be opened leaves width 0 and color_type -1; one whose pixels cannot be read keeps its
// size but has an empty rgb.
Decoded decode(const std::string& png_bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, png_bytes.data(), png_bytes.size())) return out;
  out.width = image.width;
  out.height = image.height;
  // Has to run before image.format is overwritten below, since that field then holds the requested
  // format and no longer the file's. Colour without alpha is reported as 2, PNG's number for
  // truecolour; gray or alpha gives -1.
  out.color_type = (image.format & PNG_FORMAT_FLAG_COLOR) != 0 && (image.format & PNG_FORMAT_FLAG_ALPHA) == 0 ? 2 : -1;
  out.bit_depth = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0 ? 16 : 8;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is the layout at() indexes.
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) out.rgb.clear();
  return out;
}

// A capture whose pixel (x, y) has red x % 256, green y % 256 and blue (x + y) % 7.
ScreenCapture gradient(std::uint32_t width, std::uint32_t height) {
  ScreenCapture capture{std::string(static_cast<std::size_t>(width) * height * 3, '\0'), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      char* pixel = capture.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      pixel[0] = static_cast<char>(x % 256);
      pixel[1] = static_cast<char>(y % 256);
      pixel[2] = static_cast<char>((x + y) % 7);
    }
  }
  return capture;
}

unsigned char at(const Decoded& image, std::uint32_t x, std::uint32_t y, int channel) {
  // The cast keeps bytes above 127 from being read as negative numbers where char is signed.
  return static_cast<unsigned char>(image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + channel]);
}

TEST(ScaleToPng, SizesFollowTheWidthLimits) {
  struct Case {
    std::uint32_t width, height, limit, out_width, out_height;
  };
  // Heights are truncated but never fall below 1: 1080 × 360 / 1920 = 202.5 gives 202, and 3 × 360
  // / 2000 = 0.54 gives 1. A capture narrower than the limit keeps its size: 1024 stays 1024 under
  // 1280.
  const Case cases[] = {
      {1920, 1080, 1280, 1280, 720}, {1920, 1080, 360, 360, 202}, {1024, 768, 1280, 1024, 768},
      {1024, 768, 360, 360, 270},    {1, 1, 360, 1, 1},           {2000, 3, 360, 360, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.limit));
    const auto png = scale_to_png(gradient(c.width, c.height), c.limit);
    ASSERT_TRUE(png.has_value());
    const Decoded image = decode(*png);
    EXPECT_EQ(image.width, c.out_width);
    EXPECT_EQ(image.height, c.out_height);
    EXPECT_EQ(image.color_type, 2);
    EXPECT_EQ(image.bit_depth, 8);
  }
}

TEST(ScaleToPng, AveragesWholeSourceBlocks) {
  // No scaling: the pixels come back unchanged.
  const ScreenCapture small = gradient(64, 48);
  const Decoded same = decode(*scale_to_png(small, 1280));
  EXPECT_EQ(same.rgb, small.rgb);

  // 2560 → 1280: every output pixel is the truncated mean of a 2 × 2 block.
  const ScreenCapture wide = gradient(2560, 4);
  const Decoded halved = decode(*scale_to_png(wide, 1280));
  // The sizes are asserted first because at() indexes the pixels without a bounds check.
  ASSERT_EQ(halved.width, 1280u);
  ASSERT_EQ(halved.height, 2u);
  // Columns 127 and 128 lie on both sides of the wrap of red at 256: sources 254 and 255 average
  // to 254, sources 256 and 257 hold 0 and 1 and truncate to 0.
  for (std::uint32_t c : {0u, 1u, 127u, 128u, 1279u}) {
    const std::uint32_t x = c * 2;
    EXPECT_EQ(at(halved, c, 1, 0), ((x % 256) * 2 + ((x + 1) % 256) * 2) / 4) << c;
    EXPECT_EQ(at(halved, c, 1, 1), (2 * 2 + 3 * 2) / 4) << c;
    EXPECT_EQ(at(halved, c, 1, 2), ((x + 2) % 7 + (x + 3) % 7 + (x + 3) % 7 + (x + 4) % 7) / 4) << c;
  }

  // 1366 → 1280: some columns average one source column, others two.
  ScreenCapture odd = gradient(1366, 1);
  // Steps of 10 make the averaged columns recognisable, and the largest, 190, still fits a byte.
  // Output column 14 starts at source 14 × 1366 / 1280 = 14.9 and ends at 16.0, so it takes 14 and
  // 15: (140 + 150) / 2 = 145.
  for (std::uint32_t x = 0; x < 20; ++x) odd.rgb[x * 3] = static_cast<char>(x * 10);
  const Decoded narrowed = decode(*scale_to_png(odd, 1280));
  ASSERT_EQ(narrowed.width, 1280u);
  EXPECT_EQ(at(narrowed, 13, 0, 0), 130);  // source column 13 alone
  EXPECT_EQ(at(narrowed, 14, 0, 0), 145);  // source columns 14 and 15
  EXPECT_EQ(at(narrowed, 15, 0, 0), 160);  // source column 16 alone
}

TEST(ScreenshotForms, ImagePartAndThumbnail) {
  const ScreenCapture capture = gradient(1920, 1080);
  const auto part = screenshot_part(capture);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ((*part)["inlineData"]["mimeType"], "image/png");
  const auto bytes = common::base64_decode_strict((*part)["inlineData"]["data"].get<std::string>());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(decode(*bytes).width, 1280u);

  const std::string thumb = screenshot_thumbnail(capture);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(thumb.rfind(prefix, 0), 0u);
  const Decoded small = decode(*common::base64_decode_strict(thumb.substr(prefix.size())));
  EXPECT_EQ(small.width, 360u);
  EXPECT_EQ(small.height, 202u);

  // A capture that holds no picture: the part fails with its text, the thumbnail is empty.
  const ScreenCapture broken{"abc", 10, 10};
  // Ten by ten pixels need 300 bytes and only 3 are given, so the size check has to fail before
  // the pixels are read.
  EXPECT_EQ(screenshot_part(broken).error(), "No pude preparar la captura");
  EXPECT_EQ(screenshot_thumbnail(broken), "");
}

}  // namespace
}  // namespace kavro::computer
