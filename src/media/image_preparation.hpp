#pragma once
// An attached PNG, JPEG or WebP image made ready for the model: proved to be the file that was
// attached, measured, refused when too large to decode safely, and re-encoded by ffmpeg as one
// JPEG that fits a 2048 × 2048 box. The source never leaves the machine; nothing is written.
#include <atomic>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media {

// Prepares `relative` below the canonical `root`, whose digest must be `expected_sha256`. The
// result's keys are in byte order. Blocks for up to 12 s of ffprobe and 30 s of ffmpeg besides
// the digests.
std::expected<nlohmann::json, std::string> normalize_image_for_model(const std::string& root, std::string_view relative,
                                                                     const std::atomic<bool>& cancel,
                                                                     std::string_view expected_sha256);

}  // namespace kavro::media
