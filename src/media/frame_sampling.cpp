#include "media/frame_sampling.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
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
constexpr double kLatestFrameSeconds = 120.5;
constexpr double kMinStepSeconds = 0.04;
constexpr std::chrono::seconds kDurationProbeLimit{12};
constexpr std::chrono::seconds kDecoderLimit{36};

// The probed duration when `format.duration` is a text that reads whole as a finite number above 0.
std::optional<double> probed_duration(const json& probe) {
  const auto format = probe.find("format");
  if (format == probe.end() || !format->is_object()) return std::nullopt;
  const auto duration = format->find("duration");
  if (duration == format->end() || !duration->is_string()) return std::nullopt;
  const auto value = parse_number(duration->get_ref<const std::string&>());
  if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
  return value;
}

bool has_video_stream(const json& probe) {
  const auto streams = probe.find("streams");
  if (streams == probe.end() || !streams->is_array()) return false;
  return std::any_of(streams->begin(), streams->end(), [](const json& stream) {
    return stream.is_object() && stream.contains("codec_type") && stream["codec_type"] == "video";
  });
}

}  // namespace

std::expected<std::chrono::nanoseconds, std::string> visual_time_left(Clock::time_point start, Clock::time_point now,
                                                                      std::chrono::seconds step_limit) {
  const auto elapsed = now - start;
  if (elapsed >= kVisualBudget) return fail(code::kVisualTimeBudget);
  return std::min<std::chrono::nanoseconds>(step_limit, kVisualBudget - elapsed);
}

std::expected<json, std::string> extract_video_frames(const std::string& root, std::string_view relative,
                                                      const std::atomic<bool>& cancel,
                                                      std::string_view expected_sha256) {
  if (cancel.load()) return fail(code::kCancelled);
  const auto start = Clock::now();

  auto input = open_media_source(root, relative, kVideoProbeTemporal);
  if (!input) return std::unexpected(input.error());
  auto digest = sha256_open_file(input->fd(), cancel);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != expected_sha256) return fail(code::kReferenceHashMismatch);
  auto tools = locate_media_tools(cancel);
  if (!tools) return std::unexpected(tools.error());

  auto probe_command = media_tool_command(*tools, MediaTool::Ffprobe);
  const std::string probe_input = inherited_input_path(probe_command, input->fd());
  probe_command.args = {"-hide_banner", "-v", "error", "-max_alloc", std::string(kMaxAlloc), "-threads", "1"};
  push_guarded_input(probe_command, input->format, probe_input);
  for (const char* arg : {"-show_entries", "format=duration,start_time:stream=codec_type,width,height,duration", "-of",
                          "json"}) {
    probe_command.args.emplace_back(arg);
  }
  auto probe_limit = visual_time_left(start, Clock::now(), kDurationProbeLimit);
  if (!probe_limit) return std::unexpected(probe_limit.error());
  auto probe_run = run_media_tool(probe_command, *probe_limit, cancel);
  if (!probe_run) return std::unexpected(probe_run.error());
  const json probe = records::read_json_text_or_discarded(probe_run->stdout_text);
  if (probe.is_discarded()) return fail(code::kProbeJsonInvalid);
  if (!has_video_stream(probe)) return fail(code::kStreamNotFound);

  const auto duration = probed_duration(probe);
  const double window = duration ? std::min(*duration, kWindowSeconds) : kWindowSeconds;
  const double step = std::max(window / static_cast<double>(kMaxSampledFrames), kMinStepSeconds);

  auto decoder = media_tool_command(*tools, MediaTool::Ffmpeg);
  const std::string decoder_input = inherited_input_path(decoder, input->fd());
  decoder.args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-max_alloc", std::string(kMaxAlloc),
                  "-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1"};
  push_guarded_input(decoder, input->format, decoder_input);
  const std::string filter = fmt::format(
      "select=isnan(prev_selected_t)+gte(t-prev_selected_t\\,{:.6f}),"
      "scale=640:640:force_original_aspect_ratio=decrease:force_divisible_by=2,showinfo",
      step);
  for (const std::string& arg :
       std::initializer_list<std::string>{"-t", fmt::format("{:.6f}", window), "-map", "0:v:0", "-an", "-sn", "-dn",
                                          "-map_metadata", "-1", "-map_chapters", "-1", "-vf", filter, "-frames:v", "6",
                                          "-fps_mode", "vfr", "-c:v", "mjpeg", "-q:v", "7", "-pix_fmt", "yuvj420p",
                                          "-threads", "1", "-f", "image2pipe", "pipe:1"}) {
    decoder.args.push_back(arg);
  }
  auto decoder_limit = visual_time_left(start, Clock::now(), kDecoderLimit);
  if (!decoder_limit) return std::unexpected(decoder_limit.error());
  auto decoded = run_visual_decoder(decoder, *decoder_limit, cancel);
  if (!decoded) return std::unexpected(decoded.error());

  auto frames = split_jpeg_stream(decoded->bytes);
  if (!frames) return std::unexpected(frames.error());
  const auto times = showinfo_pts_times(decoded->stderr_text);
  if (times.size() < frames->size()) return fail(code::kVisualTimestampInvalid);
  for (std::size_t i = 0; i < frames->size(); ++i) {
    if (times[i] < 0 || times[i] > kLatestFrameSeconds || (i > 0 && times[i] <= times[i - 1])) {
      return fail(code::kVisualTimestampInvalid);
    }
  }
  json sampled = json::array();
  for (std::size_t i = 0; i < frames->size(); ++i) {
    const std::string_view frame = (*frames)[i];
    auto size = check_jpeg_dimensions(frame, kFrameEdge);
    if (!size) return std::unexpected(size.error());
    sampled.push_back(json{{"bytes", frame.size()},
                           {"data", common::base64_encode(frame)},
                           {"height", size->height},
                           {"mime_type", "image/jpeg"},
                           {"sha256", common::sha256_hex(frame)},
                           {"timestamp_seconds", times[i]},
                           {"width", size->width}});
  }

  const auto& identity = compiled_tool_identity();
  json result = json::object();
  result["analysis_interval_limit_seconds"] = window;
  result["audio_analysis"] = "NOT_EXECUTED";
  result["coverage"] = !duration                     ? "SPARSE_FIRST_120_SECONDS_DURATION_UNKNOWN"
                       : *duration > kWindowSeconds ? "PARTIAL_VIDEO_FIRST_120_SECONDS_SPARSE_FRAMES"
                                                     : "SPARSE_FRAMES_NOT_CONTINUOUS_VIDEO_ANALYSIS";
  result["decoder_resources"] = json{{"active_process_limit", 1},
                                     {"max_alloc_bytes", 67108864},
                                     {"process_memory_bytes", kProcessMemoryBytes},
                                     {"threads", 1},
                                     {"wall_budget_seconds", 48},
                                     {"windows_job_assigned_before_resume", true}};
  result["frames"] = std::move(sampled);
  result["full_video_analysis"] = false;
  result["host_file_changes"] = "NONE";
  result["input_demuxer"] = input->format;
  result["max_dimension_px"] = 640;
  result["max_frames"] = 6;
  result["model_analysis"] = "NOT_EXECUTED";
  result["native_profile"] = kNativeProfile;
  result["protocols"] = kProtocols;
  result["sample_bytes_total"] = decoded->bytes.size();
  result["sampling_step_seconds"] = step;
  result["source"] = json{{"bytes", input->pinned.file.bytes},
                          {"duration_seconds", duration ? json(*duration) : json(nullptr)},
                          {"path", std::string(relative)},
                          {"sha256", *digest}};
  result["timestamp_basis"] = "OBSERVED_FFMPEG_SHOWINFO_PTS_TIME";
  result["tool_identity"] = json{{"ffmpeg_sha256", identity.ffmpeg_sha256}, {"ffprobe_sha256", identity.ffprobe_sha256}};
  result["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return result;
}

}  // namespace kavro::media
