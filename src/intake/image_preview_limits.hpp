#pragma once
// The limits an image must keep before it is shown as a preview, kept as a chat's image view or
// saved after an edit: one complete, single-frame PNG, JPEG or WEBP of the declared type, at
// most 8,000,000 bytes, whose header gives 1 to 12,000 pixels per side and at most 24,000,000
// pixels. Only the container is read (PNG chunks with their CRCs, JPEG markers, the WEBP
// header); no pixel is decoded and nothing is copied.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::intake {

inline constexpr std::uint64_t kPreviewMaxBytes = 8'000'000;
inline constexpr std::uint32_t kPreviewMaxSide = 12'000;
inline constexpr std::uint64_t kPreviewMaxPixels = 24'000'000;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size of the image `data` declared as `mime` ("image/png", "image/jpeg" or "image/webp",
// compared exactly), or the Spanish text that refuses it. Pure.
std::expected<ImageSize, std::string> image_preview_limits(std::string_view data, std::string_view mime);

}  // namespace kavro::intake
