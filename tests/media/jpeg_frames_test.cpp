// The JPEG structure check and the cutting of the decoder's output into frames.
#include "media/jpeg_frames.hpp"

#include <gtest/gtest.h>

namespace kavro::media {
namespace {

// Small JPEGs are put together byte by byte, so that each case can break one part of the structure
// without a real encoder. be16 writes the big-endian lengths and sizes that JPEG uses, 640
// becoming 02 80, and jpeg() joins them into a whole picture. The results of check_jpeg_dimensions
// and split_jpeg_stream are turned into text, a size, a count or an error code, so one table holds
// successes and refusals.
std::string be16(unsigned value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// A minimal JPEG: start, optional fill bytes, a frame header of `width` × `height`, a scan, end.
std::string jpeg(unsigned width, unsigned height, std::string_view before_frame = "") {
  std::string bytes = "\xFF\xD8";
  bytes += before_frame;
  // The length 11 counts itself (2), the precision (1), height and width (4), the component count
  // (1) and one component (3). Height comes before width. The explicit 4 keeps the final zero
  // byte, which a plain literal would lose.
  bytes += "\xFF\xC0" + be16(11) + "\x08" + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4);
  bytes += "\xFF\xDA" + be16(4) + "ab";
  bytes += "\xFF\xD9";
  return bytes;
}

TEST(JpegDimensions, ReadsTheFrameHeaderWithinTheEdge) {
  struct Case {
    std::string bytes;
    std::uint16_t edge;
    std::string expected;  // "WxH" or code
  };
  const std::string app0 = "\xFF\xE0" + be16(4) + "JF";
  // An edge equal to the limit passes, as 640 does. The helper's JPEG has 23 bytes, so the first
  // 20 lack the end marker, which is reported as a bad signature.
  const Case cases[] = {
      {jpeg(640, 360), 640, "640x360"},
      {jpeg(320, 240, "\xFF\xFF"), 640, "320x240"},
      {jpeg(320, 240, app0), 640, "320x240"},
      {jpeg(3000, 2000), 2048, "MEDIA_VISUAL_DIMENSION_LIMIT"},
      {jpeg(0, 10), 2048, "MEDIA_VISUAL_DIMENSION_LIMIT"},
      {"\xFF\xD8\xFF\xDA" + be16(4) + "ab\xFF\xD9", 640, "MEDIA_VISUAL_JPEG_DIMENSIONS_NOT_OBSERVED"},
      {std::string("\xFF\xD8\x00\x00\x00\x00\xFF\xD9", 8), 640, "MEDIA_VISUAL_JPEG_MARKER_INVALID"},
      {"\xFF\xD8\xFF\xE0" + be16(400) + "\xFF\xD9", 640, "MEDIA_VISUAL_JPEG_SEGMENT_INVALID"},
      {"\xFF\xD8\xFF\xC0" + be16(6) + "abcd\xFF\xD9", 640, "MEDIA_VISUAL_JPEG_DIMENSIONS_INVALID"},
      {"\x89PNG", 640, "MEDIA_VISUAL_JPEG_SIGNATURE_INVALID"},
      {jpeg(10, 10).substr(0, 20), 640, "MEDIA_VISUAL_JPEG_SIGNATURE_INVALID"},
  };
  for (const Case& c : cases) {
    auto size = check_jpeg_dimensions(c.bytes, c.edge);
    const std::string got = size ? std::to_string(size->width) + "x" + std::to_string(size->height) : size.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(JpegStream, AcceptsOnlyOneToSixImagesBackToBack) {
  const std::string one = jpeg(64, 48);
  struct Case {
    std::string bytes;
    std::string expected;  // frame count or code
  };
  std::string six;
  for (int i = 0; i < 6; ++i) six += one;
  // Six frames pass and a seventh is refused. A frame cut short is told apart from stray bytes
  // between or after frames.
  const Case cases[] = {
      {one, "1"},
      {six, "6"},
      {six + one, "MEDIA_VISUAL_FRAME_BOUNDARY_INVALID"},
      {one + one + "x", "MEDIA_VISUAL_FRAME_BOUNDARY_INVALID"},
      {"x" + one, "MEDIA_VISUAL_FRAME_BOUNDARY_INVALID"},
      {one + one.substr(0, one.size() - 2), "MEDIA_VISUAL_FRAME_INCOMPLETE"},
      {one + "\xFF\xD8\x01", "MEDIA_VISUAL_FRAME_INCOMPLETE"},
      {"", "MEDIA_VISUAL_BYTES_EMPTY_OR_LIMIT"},
      {std::string(2'000'001, '\xFF'), "MEDIA_VISUAL_BYTES_EMPTY_OR_LIMIT"},
      {jpeg(700, 100), "MEDIA_VISUAL_DIMENSION_LIMIT"},
  };
  for (const Case& c : cases) {
    auto frames = split_jpeg_stream(c.bytes);
    EXPECT_EQ(frames ? std::to_string(frames->size()) : frames.error(), c.expected) << c.bytes.size();
  }
}

}  // namespace
}  // namespace kavro::media
