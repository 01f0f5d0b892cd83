// Loudness, silences, black intervals and scene changes read from ffmpeg's log.
#include "media/scans.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::media {
namespace {

// Writes the closing block of ffmpeg's ebur128 filter. Only the heading carries the bracketed
// filter prefix; the value lines are plain and indented. Values are passed as text so that "-inf"
// can be put in.
std::string summary(std::string_view integrated, std::string_view peak) {
  return "[Parsed_ebur128_0 @ 0x5] Summary:\n\n  Integrated loudness:\n    I:         " + std::string(integrated) +
         " LUFS\n    Threshold: -80.0 LUFS\n\n  Loudness range:\n    LRA:         3.5 LU\n\n  True peak:\n    Peak:   " +
         std::string(peak) + " dBFS\n";
}

// Each pair gives two events: pair 3 starts at 3 and ends at 3.5. The two lines use different
// prefixes, the bare filter name and the Parsed_ form, so both must be recognised.
std::string silences(int pairs) {
  std::string log;
  for (int i = 0; i < pairs; ++i) {
    log += "[silencedetect @ 0x1] silence_start: " + std::to_string(i) + "\n";
    log += "[Parsed_silencedetect_1 @ 0x1] silence_end: " + std::to_string(i) + ".5 | silence_duration: 0.5\n";
  }
  return log;
}

// The gate includes its limit: -70.0 is still BELOW_GATE and -69.9 is MEASURED. The last row shows
// that the peak is judged apart from the gate.
TEST(LoudnessReport, GateAndPeakFollowTheSummary) {
  struct Case {
    std::string integrated;
    std::string peak;
    std::string gate;
    bool peak_measured;
  };
  const Case cases[] = {
      {"-72.0", "-60.0", "BELOW_GATE", true},
      {"-70.0", "-60.0", "BELOW_GATE", true},
      {"-69.9", "-60.0", "MEASURED", true},
      {"-23.0", "-inf", "MEASURED", false},
  };
  for (const Case& c : cases) {
    auto report = parse_loudness_report(summary(c.integrated, c.peak));
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ((*report)["loudness_gate_status"], c.gate) << c.integrated;
    EXPECT_EQ((*report)["loudness_range_lu"], 3.5);
    // JSON has no infinity, so a peak of -inf is reported as null and the status text carries the
    // explanation.
    EXPECT_EQ((*report)["true_peak_dbfs"].is_null(), !c.peak_measured);
    EXPECT_EQ((*report)["true_peak_status"], c.peak_measured ? "MEASURED" : "NONFINITE_OR_BELOW_MEASUREMENT_FLOOR");
  }
  EXPECT_EQ(parse_loudness_report("nothing\n").error(), "MEDIA_LOUDNESS_SUMMARY_NOT_OBSERVED");
  // The integrated value is found here, but nan does not count as a loudness range, so the error
  // names the range and not the summary.
  EXPECT_EQ(parse_loudness_report("    I: -20 LUFS\n    LRA: nan LU\n").error(), "MEDIA_LOUDNESS_RANGE_NOT_OBSERVED");
}

TEST(LoudnessReport, KeepsTheFirst200SilenceEventsAndCountsThemAll) {
  // 100 pairs are exactly 200 events: the list is full but nothing was dropped, so it is not
  // marked as truncated.
  auto exact = parse_loudness_report(silences(100) + summary("-20", "-1"));
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ((*exact)["silence_events"].size(), 200u);
  EXPECT_EQ((*exact)["events_truncated"], false);

  // 125 pairs and one lone end make 251 events. 200 are kept and the other 51 are only counted.
  auto many = parse_loudness_report(silences(125) + "[silencedetect @ 0x1] silence_end: 9\n" + summary("-20", "-1"));
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ((*many)["silence_events"].size(), 200u);
  EXPECT_EQ((*many)["silence_events_observed"], 251);
  EXPECT_EQ((*many)["events_truncated"], true);
  EXPECT_EQ((*many)["silence_events"][1].dump(), R"({"duration_seconds":0.5,"event":"silence_end","seconds":0.5})");

  // An end line without a duration is still an event; its duration becomes null instead of the
  // line being dropped.
  auto no_duration = parse_loudness_report("[silencedetect @ 0x1] silence_end: 9\n" + summary("-20", "-1"));
  EXPECT_TRUE((*no_duration)["silence_events"][0]["duration_seconds"].is_null());
}

TEST(VisualEvents, ScenesAndBlackIntervalsAreCountedBeyondTheKeptLists) {
  std::string log;
  for (int i = 0; i < 300; ++i) log += "[Parsed_showinfo_4 @ 0x1] n: " + std::to_string(i) + " pts_time:" + std::to_string(i) + "\n";
  // A time that is not finite is skipped altogether, which is why the observed count stays at 300.
  log += "[Parsed_showinfo_4 @ 0x1] n: 300 pts_time:inf\n";
  // Nine complete lines plus the one with only a start make the ten intervals expected below. The
  // later line with an end but no start adds none.
  for (int i = 0; i < 9; ++i) log += "[blackdetect @ 0x1] black_start:1 black_end:2 black_duration:1\n";
  log += "[Parsed_blackdetect_2 @ 0x1] black_start:5\n";
  log += "[blackdetect @ 0x1] black_end:7 black_duration:1\n";
  const auto events = parse_visual_events(log);
  EXPECT_EQ(events["scene_events"].size(), 200u);
  EXPECT_EQ(events["scene_events_observed"], 300);
  EXPECT_EQ(events["black_intervals"].size(), 10u);
  // Set by the scenes alone, 300 seen against 200 kept; the ten black intervals are all there.
  EXPECT_EQ(events["events_truncated"], true);
  // The interval begun at 5 keeps null for its end: the end on the next log line is not joined to
  // it.
  EXPECT_EQ(events["black_intervals"][9].dump(), R"({"duration_seconds":null,"end_seconds":null,"start_seconds":5.0})");
  EXPECT_EQ(events["scene_events"][3].dump(), R"({"event":"sampled_scene_change","seconds":3.0})");

  // An empty log gives the complete object with zero counts and empty lists, so a reader finds the
  // same keys whether or not anything was detected.
  const auto empty = parse_visual_events("");
  EXPECT_EQ(empty.dump(),
            R"({"black_intervals":[],"black_intervals_observed":0,"black_picture_threshold":0.98,)"
            R"("black_pixel_threshold":0.1,"events_truncated":false,"frame_sampling":"FIXED_4FPS_TEMPORAL_FILTERS",)"
            R"("sample_rate_fps":4,"scaled_width_px":320,"scene_events":[],"scene_events_observed":0,)"
            R"("scene_threshold":0.25,"semantic_analysis":"NOT_EXECUTED","transcription":"NOT_EXECUTED"})");
}

}  // namespace
}  // namespace kavro::media
