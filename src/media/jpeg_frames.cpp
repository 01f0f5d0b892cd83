/*
 * Reads JPEG structure from bytes in memory without decoding pixels. One function walks the marker
 * segments to the frame header and checks its size; the other cuts a run of images at their end
 * markers and puts each piece through the first. The pieces are views into the caller's buffer,
 * which must outlive them.
 */
#include "media/jpeg_frames.hpp"

#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/media_codes.hpp"
#include "media/tool_runner.hpp"

namespace kavro::media {
namespace {

using common::fail;

unsigned byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }
std::uint16_t be16(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint16_t>((byte_at(bytes, i) << 8) | byte_at(bytes, i + 1));
}

}  // namespace

std::expected<JpegSize, std::string> check_jpeg_dimensions(std::string_view bytes, std::uint16_t max_edge) {
  const std::size_t n = bytes.size();
  if (n < 2 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8 || byte_at(bytes, n - 2) != 0xFF ||
      byte_at(bytes, n - 1) != 0xD9) {
    return fail(code::kJpegSignatureInvalid);
  }
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (byte_at(bytes, i) != 0xFF) return fail(code::kJpegMarkerInvalid);
    const unsigned marker = byte_at(bytes, i + 1);
    if (marker == 0xD9 || marker == 0xDA) break;
    // Extra FF bytes may pad a marker, so step one byte and read the marker again.
    if (marker == 0xFF) {
      i += 1;
      continue;
    }
    // The length counts its own two bytes but not the two marker bytes, hence the step of 2 +
    // length below.
    const std::size_t length = be16(bytes, i + 2);
    if (length <= 1 || i + 2 + length > n) return fail(code::kJpegSegmentInvalid);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // After the length come one precision byte, then height, then width: offsets 5 and 7 from
      // the marker.
      if (length < 8) return fail(code::kJpegDimensionsInvalid);
      const std::uint16_t height = be16(bytes, i + 5);
      const std::uint16_t width = be16(bytes, i + 7);
      if (width < 1 || height < 1 || width > max_edge || height > max_edge) {
        return fail(code::kDimensionLimit);
      }
      return JpegSize{width, height};
    }
    i += 2 + length;
  }
  return fail(code::kJpegDimensionsNotObserved);
}

std::expected<std::vector<std::string_view>, std::string> split_jpeg_stream(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kVisualOutputCap) return fail(code::kVisualBytesEmptyOrLimit);
  std::vector<std::string_view> frames;
  std::size_t position = 0;
  while (position < bytes.size()) {
    const std::size_t left = bytes.size() - position;
    // Bytes left over after six images are refused here, not dropped.
    if (frames.size() == kMaxSampledFrames || left < 2 || byte_at(bytes, position) != 0xFF ||
        byte_at(bytes, position + 1) != 0xD8) {
      return fail(code::kVisualFrameBoundaryInvalid);
    }
    if (left < 4) return fail(code::kVisualFrameIncomplete);
    std::size_t end = std::string_view::npos;
    // Compressed scan data writes an FF byte as FF 00, so it cannot contain FF D9 itself.
    for (std::size_t j = position + 2; j + 1 < bytes.size(); ++j) {
      if (byte_at(bytes, j) == 0xFF && byte_at(bytes, j + 1) == 0xD9) {
        end = j + 2;
        break;
      }
    }
    if (end == std::string_view::npos) return fail(code::kVisualFrameIncomplete);
    const std::string_view frame = bytes.substr(position, end - position);
    KAVRO_TRY(check_jpeg_dimensions(frame, kFrameEdge));
    frames.push_back(frame);
    position = end;
  }
  return frames;
}

}  // namespace kavro::media
