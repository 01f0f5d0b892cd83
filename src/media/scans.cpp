/*
 * Reads ffmpeg's log line by line and builds the measurement objects of the probe. The two parsers
 * share the number readers of tool_arguments and a capped event list, and keep nothing between
 * calls. Filter lines are recognised by their log prefix, so the same words elsewhere in the log
 * are not counted. The thresholds in the results are copies of values in the filter graphs and
 * must be changed together with them.
 */
#include "media/scans.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "media/media_codes.hpp"
#include "media/tool_arguments.hpp"

namespace kavro::media {
namespace {

using nlohmann::json;

json number_or_null(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

// ffmpeg labels a filter's log lines differently depending on how the instance was named, so both
// prefixes are accepted here and in the two tests below.
bool is_silence_line(std::string_view line) {
  return (line.size() >= 16 && line.starts_with("[silencedetect @")) ||
         (line.size() >= 22 && line.starts_with("[Parsed_silencedetect_"));
}
bool is_frame_log_line(std::string_view line) {
  return (line.size() >= 17 && line.starts_with("[Parsed_showinfo_")) ||
         (line.size() >= 11 && line.starts_with("[showinfo @"));
}
bool is_black_line(std::string_view line) {
  return (line.size() >= 14 && line.starts_with("[blackdetect @")) ||
         (line.size() >= 20 && line.starts_with("[Parsed_blackdetect_"));
}

// A list that keeps the first 200 events and counts them all.
struct EventList {
  json kept = json::array();
  std::uint64_t observed = 0;
  // Counting comes before the cap, so the total stays exact after the list is full.
  void add(json event) {
    ++observed;
    if (kept.size() < kMaxScanEvents) kept.push_back(std::move(event));
  }
  // Exactly 200 events are not truncated; the 201st makes this true.
  bool truncated() const { return observed > kMaxScanEvents; }
};

}  // namespace

std::expected<json, std::string> parse_loudness_report(std::string_view log) {
  // The last matching line is used because the ebur128 summary is printed at the end of the run.
  const auto integrated = last_line_number(log, "I:");
  if (!integrated) return std::unexpected(std::string(code::kLoudnessSummaryNotObserved));
  const auto range = last_line_number(log, "LRA:");
  if (!range) return std::unexpected(std::string(code::kLoudnessRangeNotObserved));
  // The peak is optional, unlike the two values above: digital silence is reported as -inf, which
  // last_line_number rejects, and the result then holds null with its own status.
  const auto peak = last_line_number(log, "Peak:");

  EventList silences;
  common::for_each_line(log, [&](std::size_t, std::string_view line) {
    if (!is_silence_line(line)) return true;
    if (auto start = number_after_key(line, "silence_start:")) {
      silences.add(json{{"event", "silence_start"}, {"seconds", *start}});
    } else if (auto end = number_after_key(line, "silence_end:")) {
      // A line with silence_end: 3.5 | silence_duration: 1.25 becomes an event at 3.5 with a
      // duration of 1.25. An unreadable duration becomes null and the event is kept.
      silences.add(json{{"duration_seconds", number_or_null(number_after_key(line, "silence_duration:"))},
                        {"event", "silence_end"},
                        {"seconds", *end}});
    }
    return true;
  });

  json result = json::object();
  result["events_truncated"] = silences.truncated();
  result["integrated_lufs"] = *integrated;
  // -70 LUFS is the absolute gate of EBU R128, so a value at or under it does not describe audible
  // programme loudness.
  result["loudness_gate_status"] = *integrated <= -70.0 ? "BELOW_GATE" : "MEASURED";
  result["loudness_range_lu"] = *range;
  result["processing"] = "MEASURED_NO_DSP_EXPORT";
  result["silence_events"] = std::move(silences.kept);
  result["silence_events_observed"] = silences.observed;
  // Repeats d=0.2 and, below, n=-50dB of kAudioGraph.
  result["silence_min_seconds"] = 0.2;
  result["silence_threshold_db"] = -50;
  result["true_peak_dbfs"] = number_or_null(peak);
  result["true_peak_status"] = peak ? "MEASURED" : "NONFINITE_OR_BELOW_MEASUREMENT_FLOOR";
  return result;
}

json parse_visual_events(std::string_view log) {
  EventList scenes;
  EventList blacks;
  common::for_each_line(log, [&](std::size_t, std::string_view line) {
    // showinfo also logs lines without a time, which are passed over. It stands after select in
    // kVideoGraph, so a line with pts_time is a frame that passed the scene threshold.
    if (is_frame_log_line(line) && line.find("pts_time:") != std::string_view::npos) {
      if (auto seconds = number_after_key(line, "pts_time:")) {
        scenes.add(json{{"event", "sampled_scene_change"}, {"seconds", *seconds}});
      }
    } else if (is_black_line(line)) {
      if (auto start = number_after_key(line, "black_start:")) {
        // Only the start is required; a missing end or duration is stored as null.
        blacks.add(json{{"duration_seconds", number_or_null(number_after_key(line, "black_duration:"))},
                        {"end_seconds", number_or_null(number_after_key(line, "black_end:"))},
                        {"start_seconds", *start}});
      }
    }
    return true;
  });
  json result = json::object();
  result["black_intervals"] = std::move(blacks.kept);
  result["black_intervals_observed"] = blacks.observed;
  // The numbers from here on repeat pic_th, pix_th, fps, scale and the scene limit of kVideoGraph.
  result["black_picture_threshold"] = 0.98;
  result["black_pixel_threshold"] = 0.1;
  // One flag serves both lists; the observed counts show which of them overflowed.
  result["events_truncated"] = scenes.truncated() || blacks.truncated();
  result["frame_sampling"] = "FIXED_4FPS_TEMPORAL_FILTERS";
  result["sample_rate_fps"] = 4;
  result["scaled_width_px"] = 320;
  result["scene_events"] = std::move(scenes.kept);
  result["scene_events_observed"] = scenes.observed;
  result["scene_threshold"] = 0.25;
  result["semantic_analysis"] = "NOT_EXECUTED";
  result["transcription"] = "NOT_EXECUTED";
  return result;
}

}  // namespace kavro::media
