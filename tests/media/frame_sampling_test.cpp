// Sparse frames of real videos: their number, times, sizes and the record around them.
#include "media/frame_sampling.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "media/jpeg_frames.hpp"
#include "media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class FrameSamplingTest : public ::testing::Test {
 protected:
  FrameSamplingTest() : root_(fs::canonical(folder_.path())) {}
  // Hashes the file as it is on disk now. Sampling takes this digest and refuses a file that does
  // not match it.
  std::string digest(const std::string& name) const {
    return common::sha256_hex(::kavro::testing::read_file(root_ / name));
  }
  ::kavro::testing::TempDir folder_;
  // Must stay declared after folder_, because members are initialised in declaration order and
  // this one is built from the folder's path.
  fs::path root_;
  std::atomic<bool> cancel_{false};
};

TEST_F(FrameSamplingTest, SixFramesSpreadOverAShortVideo) {
  // Twelve seconds divided over six frames gives a step of 2, so frames are expected at 0, 2, 4,
  // 6, 8 and 10 seconds.
  testing::make_media(root_ / "wide.mp4", {"-f", "lavfi", "-i", "testsrc=s=1280x720:r=10:d=12", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  auto sampled = extract_video_frames(root_.string(), "wide.mp4", cancel_, digest("wide.mp4"));
  ASSERT_TRUE(sampled.has_value()) << sampled.error();
  EXPECT_EQ((*sampled)["coverage"], "SPARSE_FRAMES_NOT_CONTINUOUS_VIDEO_ANALYSIS");
  EXPECT_NEAR((*sampled)["sampling_step_seconds"].get<double>(), 2.0, 1e-9);
  EXPECT_NEAR((*sampled)["source"]["duration_seconds"].get<double>(), 12.0, 0.1);
  const json& frames = (*sampled)["frames"];
  ASSERT_EQ(frames.size(), 6u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const json& frame = frames[i];
    // Source frames are 0.1 seconds apart, so the tolerance allows for landing on a neighbouring
    // frame.
    EXPECT_NEAR(frame["timestamp_seconds"].get<double>(), 2.0 * static_cast<double>(i), 0.15);
    // 1280x720 is halved to a width of 640, keeping its proportions.
    EXPECT_EQ(frame["width"], 640);
    EXPECT_EQ(frame["height"], 360);
    // The hash and byte count describe the decoded picture, not the longer base64 text that
    // carries it.
    const auto bytes = common::base64_decode_strict(frame["data"].get<std::string>());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(frame["sha256"], common::sha256_hex(*bytes));
    EXPECT_EQ(frame["bytes"], bytes->size());
    EXPECT_TRUE(check_jpeg_dimensions(*bytes, 640).has_value());
    total += bytes->size();
  }
  EXPECT_EQ((*sampled)["sample_bytes_total"], total);
  std::vector<std::string> names;
  // The JSON object keeps its keys sorted, so this list is alphabetical and fails if a field is
  // added or dropped.
  for (const auto& [key, value] : frames[0].items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"bytes", "data", "height", "mime_type", "sha256", "timestamp_seconds",
                                             "width"}));
}

TEST_F(FrameSamplingTest, ALongVideoIsSampledOverItsFirst120Seconds) {
  // The video runs for 200 seconds but only the first 120 are sampled, so the step is 120 / 6 = 20
  // seconds.
  testing::make_media(root_ / "long.webm", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=1:d=200", "-c:v", "libvpx",
                                            "-deadline", "realtime", "-cpu-used", "8", "-b:v", "50k"});
  auto sampled = extract_video_frames(root_.string(), "long.webm", cancel_, digest("long.webm"));
  ASSERT_TRUE(sampled.has_value()) << sampled.error();
  EXPECT_EQ((*sampled)["coverage"], "PARTIAL_VIDEO_FIRST_120_SECONDS_SPARSE_FRAMES");
  EXPECT_EQ((*sampled)["analysis_interval_limit_seconds"], 120.0);
  EXPECT_EQ((*sampled)["sampling_step_seconds"], 20.0);
  // The reported duration is that of the whole file, not of the sampled window.
  EXPECT_NEAR((*sampled)["source"]["duration_seconds"].get<double>(), 200.0, 1.0);
  // Half a second past the window is tolerated, the same bound that the time check at the end
  // accepts.
  for (const auto& frame : (*sampled)["frames"]) EXPECT_LE(frame["timestamp_seconds"].get<double>(), 120.5);
}

TEST_F(FrameSamplingTest, OneFrameAndTheRefusals) {
  // A single frame at 25 per second lasts 0.04 seconds. The step stays at that length instead of
  // being divided by six.
  testing::make_media(root_ / "still.mov", {"-f", "lavfi", "-i", "color=blue:s=100x80:r=25:d=0.04", "-frames:v", "1",
                                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  auto one = extract_video_frames(root_.string(), "still.mov", cancel_, digest("still.mov"));
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ((*one)["frames"].size(), 1u);
  EXPECT_EQ((*one)["sampling_step_seconds"], 0.04);

  // This file was accepted just above, so the digest alone causes the refusal.
  EXPECT_EQ(extract_video_frames(root_.string(), "still.mov", cancel_, std::string(64, '0')).error(),
            "MEDIA_SELECTED_REFERENCE_HASH_MISMATCH");
  ::kavro::testing::write_file(root_ / "fake.mp4", "not a video at all");
  // The extension is allowed and the digest is correct, which leaves the content as the reason.
  EXPECT_EQ(extract_video_frames(root_.string(), "fake.mp4", cancel_, digest("fake.mp4")).error(),
            "MEDIA_FORMAT_OR_SIGNATURE_DENIED");
  // A separate flag, set before the call, so the shared cancel_ stays false.
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(extract_video_frames(root_.string(), "still.mov", cancelled, digest("still.mov")).error(), "MEDIA_CANCELLED");
}

TEST(VisualTimeLeft, StepsShareOne48SecondBudget) {
  // An arbitrary fixed start makes the results exact, with no real waiting.
  const auto start = std::chrono::steady_clock::time_point{} + 1000s;
  // The answer is the smaller of the step's own limit and what is left of 48 seconds. After 10
  // seconds 38 remain, so the limit of 36 applies; after 20 only 28 remain.
  EXPECT_EQ(visual_time_left(start, start + 10s, 36s).value(), 36s);
  EXPECT_EQ(visual_time_left(start, start + 20s, 36s).value(), 28s);
  EXPECT_EQ(visual_time_left(start, start + 47s, 12s).value(), 1s);
  // With nothing left the answer is an error, not a zero duration.
  EXPECT_EQ(visual_time_left(start, start + 48s, 36s).error(), "MEDIA_VISUAL_TIME_BUDGET");
}

// The decoder's reported times are evidence only when there is one per frame, each within the
// sampled window and after the one before; a real video never shows the faulty cases.
TEST(FrameTimes, HoldOnlyWhenOnePerFrameInsideTheWindowAndRising) {
  struct Case {
    const char* what;
    std::vector<double> times;
    std::size_t frames;
    bool holds;
  };
  // The window ends at 120.5 inclusive, and equal neighbours fail because times must strictly
  // rise. With no frames there is nothing to disprove, so that case holds.
  const Case cases[] = {
      {"one per frame, rising", {0.0, 2.0, 4.0}, 3, true},
      {"more times than frames: the extra ones are not read", {0.0, 2.0, -1.0}, 2, true},
      {"no frame", {}, 0, true},
      {"the last frame allowed", {0.0, 120.5}, 2, true},
      {"fewer times than frames", {0.0, 2.0}, 3, false},
      {"a negative time", {-0.1, 2.0}, 2, false},
      {"a time past the window", {0.0, 120.6}, 2, false},
      {"a repeated time", {0.0, 2.0, 2.0}, 3, false},
      {"a time going back", {0.0, 4.0, 2.0}, 3, false},
  };
  for (const Case& c : cases) {
    const auto checked = check_frame_times(c.times, c.frames);
    EXPECT_EQ(checked.has_value(), c.holds) << c.what;
    // The error is read only when there is one, so a wrongly accepted case fails above without
    // touching an absent error.
    if (!c.holds && !checked) {
      EXPECT_EQ(checked.error(), "MEDIA_VISUAL_TIMESTAMP_EVIDENCE_INVALID") << c.what;
    }
  }
}

}  // namespace
}  // namespace kavro::media
