#pragma once
// The arguments of every ffmpeg and ffprobe command, and the small parsers of what the tools
// print. Pure functions over texts and bytes: they start no process and touch no file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "media/media_tools.hpp"

namespace kavro::media {

inline constexpr std::string_view kAudioAnalysis = "audio_analysis";
inline constexpr std::string_view kVideoProbeTemporal = "video_probe_temporal";
inline constexpr std::string_view kMaxAlloc = "67108864";

// The demuxer to force for an input, from its path's extension (ASCII lower-cased) and its first
// bytes (at most 64): "matroska", "mov", "wav", "mp3" or "flac"; otherwise
// "MEDIA_FORMAT_OR_SIGNATURE_DENIED".
std::expected<std::string, std::string> media_input_format(std::string_view path, std::string_view header,
                                                           std::string_view capability);

// The extension of a path's last component after its last dot, ASCII lower-cased; none when the
// name has no dot or its only dot is its first character.
std::optional<std::string> path_extension(std::string_view path);

// Appends the guarded input: local protocols only, bounded probing, the forced demuxer ("mov"
// also without external data references), then "-i" and the input path.
void push_guarded_input(MediaToolCommand& command, std::string_view format, std::string_view input);

// The probe's metadata pass (ffprobe) and decode pass (ffmpeg, for "audio" or "video").
void push_metadata_args(MediaToolCommand& command, std::string_view format, std::string_view input);
void push_decode_args(MediaToolCommand& command, std::string_view format, std::string_view input, bool audio);

// The shared arguments of the two mastering passes.
void push_master_base_args(MediaToolCommand& command, std::string_view format, std::string_view input);

// True when one line of the progress output is exactly "progress=end".
bool ffmpeg_progress_ended(std::string_view progress);

// The last "out_time_us=" value that reads as a signed 64-bit integer.
std::optional<std::int64_t> ffmpeg_progress_out_time_us(std::string_view progress);

// A text that converts whole to a double (sign, digits, point, exponent, or inf/infinity/nan in
// any case).
std::optional<double> parse_number(std::string_view text);

// The finite number after the first occurrence of `key` in `line` (white space skipped, up to the
// next white space).
std::optional<double> number_after_key(std::string_view line, std::string_view key);

// The finite number after `prefix` on the last trimmed line that begins with it and has one.
std::optional<double> last_line_number(std::string_view text, std::string_view prefix);

// The number held as text in member `name` of `object`; NaN when absent, not a string or unreadable.
double json_text_number(const nlohmann::json& object, std::string_view name);

// The "pts_time:" values of the showinfo lines of a tool log, in order.
std::vector<double> showinfo_pts_times(std::string_view log);

}  // namespace kavro::media
