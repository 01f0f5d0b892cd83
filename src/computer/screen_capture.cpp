/*
 * Turns a raw RGB screenshot into a smaller PNG, then into the JSON part or the data URL that
 * carries it. Both forms go through scale_to_png, which checks the buffer, picks the target size,
 * averages the pixels down and encodes them. They differ in how failure shows: the JSON part
 * passes the error text on, while the thumbnail becomes an empty string.
 */
#include "computer/screen_capture.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/try.hpp"
#include "computer/computer_texts.hpp"
#include "computer/png_encode.hpp"

namespace kavro::computer {
namespace {

// Box-filters the capture down to `w` × `h`; every source pixel is visited once.
std::string box_filter(const ScreenCapture& capture, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t W = capture.width;
  const std::uint64_t H = capture.height;
  if (w == W && h == H) return capture.rgb;
  std::string out(static_cast<std::size_t>(w) * h * 3, '\0');
  const auto* source = reinterpret_cast<const unsigned char*>(capture.rgb.data());
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(w) * 3);
  std::vector<std::uint32_t> x0(w), x1(w);
  // Source columns [x0, x1) feed target column c. With W = 5 and w = 2 the blocks are 0–1 and 2–4,
  // so they meet without gaps or overlap. The max keeps a block at least one pixel wide, which
  // keeps the divisor below from being zero.
  for (std::uint32_t c = 0; c < w; ++c) {
    x0[c] = static_cast<std::uint32_t>(c * W / w);
    x1[c] = static_cast<std::uint32_t>(std::max<std::uint64_t>((c + 1) * W / w, x0[c] + 1));
  }
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint64_t y0 = r * H / h;
    const std::uint64_t y1 = std::max<std::uint64_t>((r + 1) * H / h, y0 + 1);
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint64_t y = y0; y < y1; ++y) {
      const unsigned char* line = source + y * W * 3;
      for (std::uint32_t c = 0; c < w; ++c) {
        for (std::uint32_t x = x0[c]; x < x1[c]; ++x) {
          sums[c * 3] += line[x * 3];
          sums[c * 3 + 1] += line[x * 3 + 1];
          sums[c * 3 + 2] += line[x * 3 + 2];
        }
      }
    }
    for (std::uint32_t c = 0; c < w; ++c) {
      const std::uint64_t count = (y1 - y0) * (x1[c] - x0[c]);
      for (int channel = 0; channel < 3; ++channel) {
        out[(static_cast<std::size_t>(r) * w + c) * 3 + channel] = static_cast<char>(sums[c * 3 + channel] / count);
      }
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> scale_to_png(const ScreenCapture& capture, std::uint32_t width_limit) {
  const std::uint32_t W = capture.width;
  const std::uint32_t H = capture.height;
  // box_filter indexes the buffer by width and height without checking, so a size mismatch has to
  // stop here.
  if (W == 0 || H == 0 || capture.rgb.size() != static_cast<std::size_t>(W) * H * 3) {
    return std::unexpected(std::string(text::kCannotPrepareCapture));
  }
  const std::uint32_t w = std::max<std::uint32_t>(std::min(W, width_limit), 1);
  // Keeps the proportions, rounding down: 1920 × 1080 with a limit of 1280 gives 1280 × 720. The
  // product is taken in 64 bits, and a very flat capture still keeps one row.
  const std::uint32_t h = std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(w) * H / W), 1);
  auto png = encode_rgb_png(box_filter(capture, w, h), w, h);
  if (!png) return std::unexpected(std::string(text::kCannotPrepareCapture));
  return std::move(*png);
}

std::expected<nlohmann::json, std::string> screenshot_part(const ScreenCapture& capture) {
  auto png = KAVRO_TRY(scale_to_png(capture, kModelImageWidth));
  return nlohmann::json{{"inlineData", {{"mimeType", "image/png"}, {"data", common::base64_encode(png)}}}};
}

std::string screenshot_thumbnail(const ScreenCapture& capture) {
  auto png = scale_to_png(capture, kThumbnailWidth);
  if (!png) return {};
  return "data:image/png;base64," + common::base64_encode(*png);
}

}  // namespace kavro::computer
