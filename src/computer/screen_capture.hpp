#pragma once
// Screenshots of the primary screen and the two forms made of them: the image part of a model
// request (a PNG at most 1280 pixels wide) and the thumbnail of the control bar and the
// interface (a PNG at most 360 pixels wide, as a data URL).
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavro::computer {

inline constexpr std::uint32_t kModelImageWidth = 1280;
inline constexpr std::uint32_t kThumbnailWidth = 360;

// One screenshot: 3 bytes per pixel (red, green, blue), rows top to bottom, no padding.
struct ScreenCapture {
  std::string rgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The capture reduced to at most `width_limit` pixels wide by a box filter (integer averages of
// the source blocks; a capture no wider than the limit is copied unchanged), as an 8-bit RGB
// PNG. "No pude preparar la captura" when it cannot be encoded.
std::expected<std::string, std::string> scale_to_png(const ScreenCapture& capture, std::uint32_t width_limit);

// {"inlineData": {"mimeType": "image/png", "data": Base64 of the 1280-pixel PNG}}.
std::expected<nlohmann::json, std::string> screenshot_part(const ScreenCapture& capture);

// "data:image/png;base64,…" of the 360-pixel PNG; the empty text when it cannot be made.
std::string screenshot_thumbnail(const ScreenCapture& capture);

}  // namespace kavro::computer
