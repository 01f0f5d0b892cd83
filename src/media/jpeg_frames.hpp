#pragma once
// The structure of the JPEG images the visual decoder writes: the frame header's size, and the
// cutting of the decoder's output into back-to-back images.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::media {

inline constexpr std::size_t kMaxSampledFrames = 6;
// The longest edge of a sampled frame.
inline constexpr std::uint16_t kFrameEdge = 640;

struct JpegSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The width and height from the first frame header (baseline, extended or progressive) when both
// lie in 1..`max_edge`; otherwise a "MEDIA_VISUAL_JPEG_*" code or "MEDIA_VISUAL_DIMENSION_LIMIT".
std::expected<JpegSize, std::string> check_jpeg_dimensions(std::string_view bytes, std::uint16_t max_edge);

// The decoder's output cut into one to six images, each checked with an edge of 640: the whole
// output must be those images back to back, 1..2,000,000 bytes in all.
std::expected<std::vector<std::string_view>, std::string> split_jpeg_stream(std::string_view bytes);

}  // namespace kavro::media
