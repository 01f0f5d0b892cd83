#pragma once
// The two filter graphs of the probe's decode pass and the parsers that turn ffmpeg's log into
// measurements: loudness and silences of audio, scene changes and black intervals of video.
// Text only: no process is started here.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media {

inline constexpr std::string_view kAudioGraph = "ebur128=peak=true:framelog=verbose,silencedetect=n=-50dB:d=0.2";
inline constexpr std::string_view kVideoGraph =
    "fps=4,scale=320:-2,blackdetect=d=0.05:pic_th=0.98:pix_th=0.1,select=gt(scene\\,0.25),showinfo";

// Events kept per list; every event found is counted.
inline constexpr std::size_t kMaxScanEvents = 200;

// The audio measurements object, or "MEDIA_LOUDNESS_SUMMARY_NOT_OBSERVED" /
// "MEDIA_LOUDNESS_RANGE_NOT_OBSERVED".
std::expected<nlohmann::json, std::string> parse_loudness_report(std::string_view log);

// The video measurements object; never fails.
nlohmann::json parse_visual_events(std::string_view log);

}  // namespace kavro::media
