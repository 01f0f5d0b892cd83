#pragma once
// Up to six sparse still frames of an attached video's first 120 seconds, each a JPEG of at most
// 640 × 640 pixels with the presentation time at which the decoder really took it. Nothing is
// written: the frames exist only in memory and in the result.
#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media {

inline constexpr std::chrono::seconds kVisualBudget{48};

// The time a step may take: the smaller of `step_limit` and what is left of the 48 s budget
// counted from `start`, or "MEDIA_VISUAL_TIME_BUDGET" once the budget is spent.
std::expected<std::chrono::nanoseconds, std::string> visual_time_left(std::chrono::steady_clock::time_point start,
                                                                      std::chrono::steady_clock::time_point now,
                                                                      std::chrono::seconds step_limit);

// The decoder's frame times hold: one for each of `frame_count` frames, each from 0 to 120.5 s and
// each later than the one before; else "MEDIA_VISUAL_TIMESTAMP_EVIDENCE_INVALID".
std::expected<void, std::string> check_frame_times(const std::vector<double>& times, std::size_t frame_count);

// Samples `relative` below the canonical `root`, whose digest must be `expected_sha256`. The
// result (`VideoFrameSampling`) has its keys in byte order. Blocks for at most 48 s besides the
// digests; callers run it on a blocking worker thread.
std::expected<nlohmann::json, std::string> extract_video_frames(const std::string& root, std::string_view relative,
                                                                const std::atomic<bool>& cancel,
                                                                std::string_view expected_sha256);

}  // namespace kavro::media
