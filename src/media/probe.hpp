#pragma once
// What a real decoder measures in one local audio or video file inside an authorised folder:
// ffprobe's metadata, then one ffmpeg pass over the first interval with its output discarded and
// the scan filters writing their findings into its log. The file is only read.
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media {

// Probes `relative` below the canonical folder `root` for `capability` ("audio_analysis" or
// "video_probe_temporal"). With `expected_sha256` the file must still have that digest. The
// record's keys are in byte order. Blocks for up to 12 s of ffprobe and 48 s of ffmpeg besides
// the digests; callers run it on a blocking worker thread.
std::expected<nlohmann::json, std::string> probe_media(const std::string& root, std::string_view relative,
                                                       std::string_view capability, const std::atomic<bool>& cancel,
                                                       const std::optional<std::string>& expected_sha256);

}  // namespace kavro::media
