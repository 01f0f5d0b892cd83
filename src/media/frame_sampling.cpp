/*
 * Samples a few still frames from the start of a video and returns them as JSON with their
 * observed times and digests. extract_video_frames runs the steps in order: open the source and
 * compare its digest, locate the tools, probe with ffprobe, plan the sampling, decode with ffmpeg,
 * then pair the images with the times found in the decoder's log. Both tools read through the
 * descriptor that was digested. One start time is shared by the probe and the decoder, so time
 * spent earlier shortens what they may use. The first failure ends the run with its code, and no
 * partial result is returned.
 */
#include "media/frame_sampling.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/file_pins.hpp"
#include "media/jpeg_frames.hpp"
#include "media/media_codes.hpp"
#include "media/media_source.hpp"
#include "media/media_tools.hpp"
#include "media/tool_arguments.hpp"
#include "media/tool_identity.hpp"
#include "media/tool_runner.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::media {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

using common::fail;

constexpr double kWindowSeconds = 120.0;
// Half a second beyond the window, so a last frame stamped slightly past 120 seconds is still
// accepted.
constexpr double kLatestFrameSeconds = 120.5;
constexpr double kMinStepSeconds = 0.04;
// Upper limits for each tool run; visual_time_left shortens them when less of the common budget
// remains.
constexpr std::chrono::seconds kDurationProbeLimit{12};
constexpr std::chrono::seconds kDecoderLimit{36};

// The probed duration when `format.duration` is a text that reads whole as a finite number above 0.
std::optional<double> probed_duration(const json& probe) {
  const auto format = probe.find("format");
  if (format == probe.end() || !format->is_object()) return std::nullopt;
  const auto duration = format->find("duration");
  // ffprobe's JSON writes the duration as a text. A missing or unusable one is no failure:
  // sampling_plan then falls back to the full window.
  if (duration == format->end() || !duration->is_string()) return std::nullopt;
  const auto value = parse_number(duration->get_ref<const std::string&>());
  if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
  return value;
}

bool has_video_stream(const json& probe) {
  const auto streams = probe.find("streams");
  if (streams == probe.end() || !streams->is_array()) return false;
  return std::any_of(streams->begin(), streams->end(), [](const json& stream) {
    // The key is looked for first because operator[] on a const object must not be given a missing
    // key.
    return stream.is_object() && stream.contains("codec_type") && stream["codec_type"] == "video";
  });
}

}  // namespace

std::expected<std::chrono::nanoseconds, std::string> visual_time_left(Clock::time_point start, Clock::time_point now,
                                                                      std::chrono::seconds step_limit) {
  const auto elapsed = now - start;
  // Reaching the budget exactly already fails, so the limit returned below is above zero.
  if (elapsed >= kVisualBudget) return fail(code::kVisualTimeBudget);
  // With a budget of 48 seconds and 20 elapsed, a step limit of 36 is cut to 28, while one of 12
  // stays as it is.
  return std::min<std::chrono::nanoseconds>(step_limit, kVisualBudget - elapsed);
}

namespace {

// The source opened for sampling, refused when its digest is not the one the caller holds.
std::expected<MediaSource, std::string> open_expected_source(const std::string& root, std::string_view relative,
                                                             std::string_view expected_sha256,
                                                             const std::atomic<bool>& cancel) {
  auto input = KAVRO_TRY(open_media_source(root, relative, kVideoProbeTemporal));
  // sha256_open_file leaves the position at 0, so the tools that inherit this descriptor start at
  // the beginning of the file.
  const std::string digest = KAVRO_TRY(sha256_open_file(input.fd(), cancel));
  if (digest != expected_sha256) return fail(code::kReferenceHashMismatch);
  return input;
}

// ffprobe's view of the source: its duration and streams, refused without a video stream.
std::expected<json, std::string> probe_video(const MediaTools& tools, const MediaSource& input,
                                             Clock::time_point start, const std::atomic<bool>& cancel) {
  auto probe_command = media_tool_command(tools, MediaTool::Ffprobe);
  const std::string probe_input = inherited_input_path(probe_command, input.fd());
  probe_command.args = {"-hide_banner", "-v", "error", "-max_alloc", std::string(kMaxAlloc), "-threads", "1"};
  push_guarded_input(probe_command, input.format, probe_input);
  for (const char* arg : {"-show_entries", "format=duration,start_time:stream=codec_type,width,height,duration", "-of",
                          "json"}) {
    probe_command.args.emplace_back(arg);
  }
  // Computed just before the run, so that hashing the source and locating the tools count against
  // the budget.
  const auto probe_limit = KAVRO_TRY(visual_time_left(start, Clock::now(), kDurationProbeLimit));
  const auto probe_run = KAVRO_TRY(run_media_tool(probe_command, probe_limit, cancel));
  json probe = records::read_json_text_or_discarded(probe_run.stdout_text);
  if (probe.is_discarded()) return fail(code::kProbeJsonInvalid);
  // Refused here, before a decoder run is spent on a file with nothing to sample.
  if (!has_video_stream(probe)) return fail(code::kStreamNotFound);
  return probe;
}

// Which part of the video is sampled, and how far apart the frames are.
struct SamplingPlan {
  std::optional<double> duration;  // as probed, when known
  double window = kWindowSeconds;  // seconds from the start
  double step = kMinStepSeconds;   // seconds between sampled frames at the least
};

SamplingPlan sampling_plan(const json& probe) {
  SamplingPlan plan;
  plan.duration = probed_duration(probe);
  // A video of 300 seconds gets a window of 120, one of 45 seconds a window of 45, and an unknown
  // duration the full 120.
  plan.window = plan.duration ? std::min(*plan.duration, kWindowSeconds) : kWindowSeconds;
  // Spreads the frames evenly over the window. For a maximum of 6 frames, 120 seconds give a step
  // of 20, while a clip of 0.12 seconds would give 0.02 and is raised to 0.04.
  plan.step = std::max(plan.window / static_cast<double>(kMaxSampledFrames), kMinStepSeconds);
  return plan;
}

// ffmpeg decodes the planned frames as a stream of JPEG images, each reported by showinfo.
std::expected<VisualDecoderOutput, std::string> decode_frames(const MediaTools& tools, const MediaSource& input,
                                                              const SamplingPlan& plan, Clock::time_point start,
                                                              const std::atomic<bool>& cancel) {
  auto decoder = media_tool_command(tools, MediaTool::Ffmpeg);
  const std::string decoder_input = inherited_input_path(decoder, input.fd());
  // The log level must stay at info, because showinfo writes its lines at that level and the frame
  // times are read from them. -nostats keeps progress output out of the same text.
  decoder.args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-max_alloc", std::string(kMaxAlloc),
                  "-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1"};
  push_guarded_input(decoder, input.format, decoder_input);
  // Before anything is selected prev_selected_t is NaN, so the first frame is taken; later ones
  // need at least `step` seconds since the last selected, the plus acting as "or". The comma
  // inside gte is escaped because a bare one separates filters. Scaling fits the frame into 640 by
  // 640 with even sides, so 1920x1080 becomes 640x360. showinfo comes after select and therefore
  // logs selected frames only.
  const std::string filter = fmt::format(
      "select=isnan(prev_selected_t)+gte(t-prev_selected_t\\,{:.6f}),"
      "scale=640:640:force_original_aspect_ratio=decrease:force_divisible_by=2,showinfo",
      plan.step);
  // These follow the input, so ffmpeg applies them to the output: -t bounds the sampled window and
  // 0:v:0 takes the first video stream. The vfr mode passes the selected frames as they are; a
  // constant rate would fill the gaps between them with duplicates.
  for (const std::string& arg :
       std::initializer_list<std::string>{"-t", fmt::format("{:.6f}", plan.window), "-map", "0:v:0", "-an", "-sn", "-dn",
                                          "-map_metadata", "-1", "-map_chapters", "-1", "-vf", filter, "-frames:v", "6",
                                          "-fps_mode", "vfr", "-c:v", "mjpeg", "-q:v", "7", "-pix_fmt", "yuvj420p",
                                          "-threads", "1", "-f", "image2pipe", "pipe:1"}) {
    decoder.args.push_back(arg);
  }
  const auto decoder_limit = KAVRO_TRY(visual_time_left(start, Clock::now(), kDecoderLimit));
  return run_visual_decoder(decoder, decoder_limit, cancel);
}

// The decoded frames, each with its observed time, size and digest.
std::expected<json, std::string> sampled_frames_json(const VisualDecoderOutput& decoded) {
  const auto frames = KAVRO_TRY(split_jpeg_stream(decoded.bytes));
  const auto times = showinfo_pts_times(decoded.stderr_text);
  // Frames and times are paired by index, so this check must precede the loop, which reads
  // times[i] without looking at its size.
  KAVRO_TRY(check_frame_times(times, frames.size()));
  json sampled = json::array();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string_view frame = frames[i];
    const auto size = KAVRO_TRY(check_jpeg_dimensions(frame, kFrameEdge));
    sampled.push_back(json{{"bytes", frame.size()},
                           {"data", common::base64_encode(frame)},
                           {"height", size.height},
                           {"mime_type", "image/jpeg"},
                           {"sha256", common::sha256_hex(frame)},
                           {"timestamp_seconds", times[i]},
                           {"width", size.width}});
  }
  return sampled;
}

json coverage_of(const SamplingPlan& plan) {
  // A duration of exactly 120 seconds still counts as covered by the window; 121 seconds is
  // partial.
  return !plan.duration                     ? "SPARSE_FIRST_120_SECONDS_DURATION_UNKNOWN"
         : *plan.duration > kWindowSeconds ? "PARTIAL_VIDEO_FIRST_120_SECONDS_SPARSE_FRAMES"
                                            : "SPARSE_FRAMES_NOT_CONTINUOUS_VIDEO_ANALYSIS";
}

json frames_result(std::string_view relative, std::string_view sha256, const MediaSource& input,
                   const SamplingPlan& plan, const VisualDecoderOutput& decoded, json sampled) {
  const auto& identity = compiled_tool_identity();
  json result = json::object();
  result["analysis_interval_limit_seconds"] = plan.window;
  result["audio_analysis"] = "NOT_EXECUTED";
  result["coverage"] = coverage_of(plan);
  result["decoder_resources"] = json{{"active_process_limit", 1},
                                     {"max_alloc_bytes", 67108864},
                                     {"process_memory_bytes", kProcessMemoryBytes},
                                     {"threads", 1},
                                     {"wall_budget_seconds", 48},
                                     {"windows_job_assigned_before_resume", true}};
  result["frames"] = std::move(sampled);
  // False for short videos too, since even then only separate frames are looked at.
  result["full_video_analysis"] = false;
  result["host_file_changes"] = "NONE";
  result["input_demuxer"] = input.format;
  // This size and the frame count below repeat the scale filter and -frames:v of decode_frames, so
  // they have to change together.
  result["max_dimension_px"] = 640;
  result["max_frames"] = 6;
  result["model_analysis"] = "NOT_EXECUTED";
  result["native_profile"] = kNativeProfile;
  result["protocols"] = kProtocols;
  // Counts the JPEG bytes as the decoder delivered them, not the longer base64 text in `frames`.
  result["sample_bytes_total"] = decoded.bytes.size();
  result["sampling_step_seconds"] = plan.step;
  result["source"] = json{{"bytes", input.pinned.file.bytes},
                          {"duration_seconds", plan.duration ? json(*plan.duration) : json(nullptr)},
                          {"path", std::string(relative)},
                          {"sha256", std::string(sha256)}};
  result["timestamp_basis"] = "OBSERVED_FFMPEG_SHOWINFO_PTS_TIME";
  result["tool_identity"] = json{{"ffmpeg_sha256", identity.ffmpeg_sha256}, {"ffprobe_sha256", identity.ffprobe_sha256}};
  return result;
}

}  // namespace

std::expected<void, std::string> check_frame_times(const std::vector<double>& times, std::size_t frame_count) {
  // More times than frames are accepted and the surplus is ignored; fewer would leave a frame
  // without a time.
  if (times.size() < frame_count) return fail(code::kVisualTimestampInvalid);
  for (std::size_t i = 0; i < frame_count; ++i) {
    // Times must rise strictly: 0, 20, 40 passes, while 0, 20, 20 is refused at the third frame.
    if (times[i] < 0 || times[i] > kLatestFrameSeconds || (i > 0 && times[i] <= times[i - 1])) {
      return fail(code::kVisualTimestampInvalid);
    }
  }
  return {};
}

std::expected<json, std::string> extract_video_frames(const std::string& root, std::string_view relative,
                                                      const std::atomic<bool>& cancel,
                                                      std::string_view expected_sha256) {
  if (cancel.load()) return fail(code::kCancelled);
  // Taken before the source is opened, so that digesting a large file uses up part of the budget.
  const auto start = Clock::now();
  // Has to outlive both tool runs, which read the video through its descriptor.
  const MediaSource input = KAVRO_TRY(open_expected_source(root, relative, expected_sha256, cancel));
  const MediaTools tools = KAVRO_TRY(locate_media_tools(cancel));
  const json probe = KAVRO_TRY(probe_video(tools, input, start, cancel));
  const SamplingPlan plan = sampling_plan(probe);
  const VisualDecoderOutput decoded = KAVRO_TRY(decode_frames(tools, input, plan, start, cancel));
  json sampled = KAVRO_TRY(sampled_frames_json(decoded));
  json result = frames_result(relative, expected_sha256, input, plan, decoded, std::move(sampled));
  // The time this call took, not the length of the video, which is source.duration_seconds.
  result["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return result;
}

}  // namespace kavro::media
