#pragma once
// 8-bit RGB pixels as a PNG file's bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::computer {

// `rgb` holds width × height × 3 bytes, rows top to bottom. None when libpng fails.
std::optional<std::string> encode_rgb_png(std::string_view rgb, std::uint32_t width, std::uint32_t height);

}  // namespace kavro::computer
