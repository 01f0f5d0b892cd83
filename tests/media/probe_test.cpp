// The media probe on real files made by ffmpeg: the measured record, and every refusal before
// or between the tool runs.
#include "media/probe.hpp"

#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "media/tool_identity.hpp"
#include "media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temporary folder with the root one level below it. The space beside the
// root is where the refusal test puts its outside folder and its second hard link.
class ProbeTest : public ::testing::Test {
 protected:
  // The temporary path is canonicalised first, so a symbolic link above the root cannot be the
  // cause of a link refusal in these tests.
  ProbeTest() : root_(fs::canonical(folder_.path()) / "root") { fs::create_directories(root_ / "media"); }
  std::string root() const { return root_.string(); }
  ::kavro::testing::TempDir folder_;
  // Must stay declared after folder_: members are initialised in declaration order, and this one
  // is built from folder_.path().
  fs::path root_;
  std::atomic<bool> cancel_{false};
};

// A nlohmann::json object keeps its keys sorted, so the result comes out alphabetical and an
// expected list has to be written in that order.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The file is 2 s of tone, 1 s of silence and 2 s of tone again. The silence therefore starts at
// 2.0 s and the decoded end is 2 + 1 + 2 = 5 s.
TEST_F(ProbeTest, AudioIsMeasuredByARealDecoder) {
  testing::make_tone_with_silence(root_ / "media" / "voice.wav", 2.0, 1.0, -20.0);
  // Hashed independently from the bytes on disk, then used twice: as the digest the probe must
  // accept and as the one it must report.
  const std::string digest = common::sha256_hex(::kavro::testing::read_file(root_ / "media" / "voice.wav"));
  auto record = probe_media(root(), "media/voice.wav", "audio_analysis", cancel_, digest);
  ASSERT_TRUE(record.has_value()) << record.error();
  // The whole key list is compared, so a field added to the record fails here just as a lost one
  // does.
  EXPECT_EQ(keys(*record),
            (std::vector<std::string>{"acceptance", "analysis_interval_limit_seconds", "analysis_interval_start_seconds",
                                      "capability", "decoded_output_end_seconds", "duration_ms", "export",
                                      "host_file_changes", "input_demuxer", "interval_policy", "measurements",
                                      "metadata", "native_profile", "protocols", "source", "tool_identity"}));
  EXPECT_EQ((*record)["analysis_interval_limit_seconds"], 1800);
  EXPECT_EQ((*record)["input_demuxer"], "wav");
  // Comparing the dumped text is stricter than comparing values: json treats 5 and 5.0 as equal,
  // but their dumps differ.
  EXPECT_EQ((*record)["source"].dump(),
            json({{"bytes", fs::file_size(root_ / "media" / "voice.wav")}, {"path", "media/voice.wav"}, {"sha256", digest}})
                .dump());
  EXPECT_EQ((*record)["tool_identity"]["identity_basis"], "LOCAL_INSTALLED_BINARY_HASH; NOT_VENDOR_CERTIFICATION");
  EXPECT_EQ((*record)["tool_identity"]["ffmpeg_version"], std::string(compiled_tool_identity().version));
  const json& measured = (*record)["measurements"];
  EXPECT_EQ(measured["loudness_gate_status"], "MEASURED");
  // The generator's tone sits near -18 dBFS; 20 dB quieter it reads about -40 LUFS.
  EXPECT_LT(measured["integrated_lufs"].get<double>(), -35.0);
  EXPECT_GT(measured["integrated_lufs"].get<double>(), -48.0);
  EXPECT_EQ(measured["true_peak_status"], "MEASURED");
  // The one second of silence between the tones, found where it is.
  ASSERT_EQ(measured["silence_events_observed"], 2);
  // Event 0 is the start of the silence and event 1 its end. The fatal check on the count comes
  // first because indexing a const json array past its end is undefined.
  EXPECT_NEAR(measured["silence_events"][0]["seconds"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(measured["silence_events"][1]["event"], "silence_end");
  EXPECT_NEAR(measured["silence_events"][1]["duration_seconds"].get<double>(), 1.0, 0.1);
  EXPECT_NEAR((*record)["decoded_output_end_seconds"].get<double>(), 5.0, 0.1);
  EXPECT_EQ((*record)["metadata"]["streams"][0]["codec_type"], "audio");
}

// Passes no expected digest, unlike the audio test, and still gets a full record.
TEST_F(ProbeTest, VideoBlackIntervalsAndSceneChangesAreFoundAtTheirTimes) {
  testing::make_cut_video(root_ / "media" / "clip.mp4");
  auto record = probe_media(root(), "media/clip.mp4", "video_probe_temporal", cancel_, std::nullopt);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ((*record)["input_demuxer"], "mov");
  EXPECT_EQ((*record)["analysis_interval_limit_seconds"], 120);
  const json& measured = (*record)["measurements"];
  ASSERT_GE(measured["black_intervals_observed"].get<int>(), 1);
  EXPECT_NEAR(measured["black_intervals"][0]["start_seconds"].get<double>(), 0.0, 0.1);
  // The tolerance is wider than for the start because the temporal filters sample 4 frames a
  // second. One frame lasts 0.25 s, so an edge can be seen up to that much late, and 0.3 covers
  // it.
  EXPECT_NEAR(measured["black_intervals"][0]["end_seconds"].get<double>(), 1.0, 0.3);
  // The cuts at 1 s (black to pattern) and 3 s (pattern to red).
  std::vector<double> scenes;
  for (const auto& event : measured["scene_events"]) scenes.push_back(event["seconds"].get<double>());
  // Two entries are the least that let front() and back() stand for different cuts. Further events
  // between them are tolerated, but none may come clearly before the first cut or after the last.
  ASSERT_GE(scenes.size(), 2u);
  EXPECT_NEAR(scenes.front(), 1.0, 0.3);
  EXPECT_NEAR(scenes.back(), 3.0, 0.3);
}

// The source lasts 150 s, longer than the 120 s limit. In the filter, second 0 gives mod 0 and
// luma 16 (black), second 1 gives mod 1 and luma 235 (white), and so on.
TEST_F(ProbeTest, ALongVideoIsDecodedForItsFirst120SecondsOnly) {
  // Black and white alternating every second: a scene change each second, a black interval every other.
  testing::make_media(root_ / "long.mkv", {"-f", "lavfi", "-i", "color=black:s=32x32:r=4:d=150", "-vf",
                                           "geq=lum='if(mod(floor(T),2),235,16)':cb=128:cr=128", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  auto record = probe_media(root(), "long.mkv", "video_probe_temporal", cancel_, std::nullopt);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ((*record)["input_demuxer"], "matroska");
  EXPECT_LE((*record)["decoded_output_end_seconds"].get<double>(), 120.5);
  // The lower bound matters as much as the upper one: a decode that broke off early would also
  // stay under 120.5 s.
  EXPECT_GE((*record)["decoded_output_end_seconds"].get<double>(), 118.0);
  const json& measured = (*record)["measurements"];
  // Within 120 s the colour flips at seconds 1 to 119, so about 119 changes are expected. Decoding
  // all 150 s would give about 149 and break the upper bound.
  EXPECT_GE(measured["scene_events_observed"].get<int>(), 110);
  EXPECT_LE(measured["scene_events_observed"].get<int>(), 121);
  for (const auto& event : measured["scene_events"]) EXPECT_LE(event["seconds"].get<double>(), 120.0);
}

// Each file is built to fail for one reason. The loop compares error codes, so a file refused for
// another reason fails the test too.
TEST_F(ProbeTest, BadInputsAreRefusedWithTheirCodesBeforeAnyRecord) {
  testing::make_tone_with_silence(root_ / "tone.wav", 0.5, 0.2, -20.0);
  testing::make_media(root_ / "tone.mp3", {"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libmp3lame"});
  // MP3 bytes under a .wav name: the extension asks for a WAV signature that the content does not
  // have.
  fs::copy_file(root_ / "tone.mp3", root_ / "disguised.wav");
  // An MP4 container holding only a video stream. Its name and signature pass for audio, so the
  // refusal has to come from the missing audio stream.
  testing::make_media(root_ / "silent.m4a", {"-f", "lavfi", "-i", "color=black:s=32x32:d=0.5", "-c:v", "libx264",
                                             "-preset", "ultrafast", "-f", "mp4"});
  // The same bytes under .mp4, an extension the audio capability does not accept, so this one is
  // refused earlier than silent.m4a.
  fs::copy_file(root_ / "silent.m4a", root_ / "clip.mp4");
  ::kavro::testing::write_file(root_ / "empty.wav", "");
  // A copy is linked rather than tone.wav itself, because a second link on tone.wav would turn its
  // other cases into link refusals.
  fs::copy_file(root_ / "tone.wav", root_ / "twice.wav");
  fs::create_hard_link(root_ / "twice.wav", folder_.path() / "elsewhere.wav");
  fs::create_directories(folder_.path() / "outside");
  fs::copy_file(root_ / "tone.wav", folder_.path() / "outside" / "tone.wav");
  // The link is a directory in the middle of the path; the file at its end is an ordinary one.
  fs::create_directory_symlink(folder_.path() / "outside", root_ / "linked");
  // It has the 64 hex digits of a SHA-256, so it is refused for not matching rather than for its
  // form.
  const std::string other_digest(64, 'a');

  struct Case {
    std::string path;
    std::string capability;
    std::optional<std::string> digest;
    std::string expected;
  };
  // The first two rows give a good file with capability names the probe does not know. A missing
  // file gets the same LINK_DENIED as a path through a symbolic link.
  const Case cases[] = {
      {"tone.wav", "audio", std::nullopt, "MEDIA_KIND_DENIED"},
      {"tone.wav", "video_probe", std::nullopt, "MEDIA_KIND_DENIED"},
      {"empty.wav", "audio_analysis", std::nullopt, "MEDIA_REGULAR_FILE_SIZE_DENIED_MAX_500000000"},
      {"disguised.wav", "audio_analysis", std::nullopt, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"clip.mp4", "audio_analysis", std::nullopt, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"silent.m4a", "audio_analysis", std::nullopt, "MEDIA_EXPECTED_STREAM_NOT_FOUND"},
      {"tone.wav", "audio_analysis", other_digest, "MEDIA_SELECTED_REFERENCE_HASH_MISMATCH"},
      {"twice.wav", "audio_analysis", std::nullopt, "Archivo con enlaces múltiples bloqueado"},
      {"linked/tone.wav", "audio_analysis", std::nullopt, "LINK_DENIED"},
      {"../outside/tone.wav", "audio_analysis", std::nullopt, "PATH_DENIED"},
      {"missing.wav", "audio_analysis", std::nullopt, "LINK_DENIED"},
  };
  for (const Case& c : cases) {
    auto record = probe_media(root(), c.path, c.capability, cancel_, c.digest);
    // An accepted input yields the word "record", which no row expects, so a refusal that stops
    // happening shows up as a mismatch.
    EXPECT_EQ(record ? "record" : record.error(), c.expected) << c.path << " " << c.capability;
  }
  // A separate flag, already set before the call, with a file and capability that give no other
  // cause for refusal.
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(probe_media(root(), "tone.wav", "audio_analysis", cancelled, std::nullopt).error(), "MEDIA_CANCELLED");
}

}  // namespace
}  // namespace kavro::media
