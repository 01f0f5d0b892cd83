// Loudness mastering: targets from free text, the normaliser's measurements, and a real two-pass
// render into a new WAV with its receipt.
#include "media/mastering.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/digest.hpp"
#include "ffprobe_stream.hpp"
#include "media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Mastering is checked from its small parts up to a whole render. Free text gives the loudness and
// peak targets, the normaliser's printed output gives the first-pass measurements, and
// filter_number writes numbers for a filter. MasteringTest then runs master_audio on a generated
// tone and compares the receipt with the file on disk. Its fixture points TMPDIR at a private
// folder for the length of a test, so the tests in it share process-wide state and must put it
// back.
TEST(MasterTargets, TheFirstTwoNumbersOfTheTextWhateverItsWords) {
  struct Case {
    std::string text;
    double integrated, peak;
  };
  // Missing numbers fall back to -14 and -1, and a third number is ignored. In the R128 text 128
  // is taken as the loudness, since words are not understood. In the last text only -20 counts: a
  // lone sign, a lone dot and 1-2 give no number, so the peak keeps its default.
  const Case cases[] = {
      {"", -14, -1},
      {"-16", -16, -1},
      {"-16 LUFS / -1.5 dBTP", -16, -1.5},
      {"EBU R128 a -14", 128, -14},
      {"objetivo: -18.5, techo -2, resto 7", -18.5, -2},
      {"- . 1-2 -20", -20, -1},
  };
  for (const Case& c : cases) {
    const auto targets = master_targets_from_text(c.text);
    EXPECT_EQ(targets.integrated_lufs, c.integrated) << c.text;
    EXPECT_EQ(targets.true_peak_dbtp, c.peak) << c.text;
  }
}

TEST(LoudnormMeasurement, TheLastObjectWithItsFiveMeasurements) {
  const std::string good = R"({"input_i" : "-27.61", "input_tp" : "-4.47", "input_lra" : "18.06",
    "input_thresh" : "-39.20", "target_offset" : "0.58", "normalization_type" : "dynamic"})";
  // The smaller object in front shows that the last one is taken, with log text around it allowed.
  auto parsed = parse_loudnorm_measurement("[Parsed_loudnorm_0 @ 0x1] \n{ \"x\": 1 }\n" + good + "\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)["input_i"], "-27.61");
  EXPECT_EQ(parse_loudnorm_measurement("no braces").error(), "MEDIA_MASTER_MEASUREMENT_NOT_OBSERVED");
  EXPECT_EQ(parse_loudnorm_measurement("{ broken }").error(), "MEDIA_MASTER_MEASUREMENT_INVALID");
  // All five keys are present, but -inf is not a finite measurement, so the set counts as
  // incomplete.
  EXPECT_EQ(parse_loudnorm_measurement(R"({"input_i": "-1", "input_tp": "-inf", "input_lra": "1",
    "input_thresh": "1", "target_offset": "1"})").error(), "MEDIA_MASTER_MEASUREMENT_INCOMPLETE");
  EXPECT_EQ(parse_loudnorm_measurement(R"({"input_i": -1})").error(), "MEDIA_MASTER_MEASUREMENT_INCOMPLETE");
}

TEST(FilterNumber, FewestDigitsWithoutExponent) {
  EXPECT_EQ(filter_number(-14), "-14");
  EXPECT_EQ(filter_number(-1.5), "-1.5");
  EXPECT_EQ(filter_number(0.1), "0.1");
  // Default formatting could print 1e-07 here; the expected text is plain decimal.
  EXPECT_EQ(filter_number(1e-7), "0.0000001");
  // Negative zero loses its sign.
  EXPECT_EQ(filter_number(-0.0), "0");
}

class MasteringTest : public ::testing::Test {
 protected:
  // Renders are made in a temporary folder of the test's own: the shared one holds the renders of
  // whatever else runs beside it, which the count of renders left must not see.
  MasteringTest() : root_(fs::canonical(folder_.path())) {
    fs::create_directories(root_ / "audio");
    testing::make_tone_with_silence(root_ / "audio" / "take.wav", 2.0, 0.5, -20.0);
    // The value is copied into a string before setenv runs, because the pointer from getenv may
    // not stay valid after the variable changes.
    if (const char* held = std::getenv("TMPDIR")) held_temp_ = held;
    ::setenv("TMPDIR", renders_.path().c_str(), 1);
  }
  // The destructor body runs before the members are destroyed, so TMPDIR stops naming renders_
  // before that folder goes away. A variable that was not set is removed again, not left empty.
  ~MasteringTest() override {
    if (held_temp_) ::setenv("TMPDIR", held_temp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  ::kavro::testing::TempDir folder_;
  ::kavro::testing::TempDir renders_;
  // Empty means that TMPDIR was not set when the test began.
  std::optional<std::string> held_temp_;
  fs::path root_;
  std::atomic<bool> cancel_{false};
};

// temp_directory_path() follows TMPDIR, so within MasteringTest this counts in renders_ and sees
// only that test's renders.
std::size_t render_files_left() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("kavro-master-")) ++count;
  }
  return count;
}

TEST_F(MasteringTest, ANewWavAtTheTargetWithItsMeasuredReceipt) {
  const std::size_t renders_before = render_files_left();
  const std::string source_bytes = ::kavro::testing::read_file(root_ / "audio" / "take.wav");
  auto receipt = master_audio(root_.string(), "audio/take.wav", "audio/take-master.wav", "-16 LUFS / -1.5 dBTP", cancel_);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  const fs::path output = root_ / "audio" / "take-master.wav";
  const json stream = first_stream(output);
  EXPECT_EQ(stream["codec_name"], "pcm_s24le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ((*receipt)["sha256"], common::sha256_hex(::kavro::testing::read_file(output)));
  EXPECT_EQ((*receipt)["bytes"], fs::file_size(output));
  // The objects are compared as text. Keys come out sorted, so the order is stable, and the text
  // also tells -16.0 from -16, which a comparison of json values would treat as equal.
  EXPECT_EQ((*receipt)["source"].dump(),
            json({{"path", "audio/take.wav"}, {"sha256", common::sha256_hex(source_bytes)}, {"unchanged", true}}).dump());
  EXPECT_EQ(::kavro::testing::read_file(root_ / "audio" / "take.wav"), source_bytes);
  EXPECT_EQ((*receipt)["target"].dump(),
            R"({"integrated_lufs":-16.0,"loudness_range_lu":11,"true_peak_ceiling_dbtp":-1.5})");
  EXPECT_NEAR((*receipt)["after"]["integrated_lufs"].get<double>(), -16.0, 1.0);
  // ffmpeg's sine source has an amplitude of 1/8, about -18 dBFS, and the fixture takes off 20 dB
  // more, so the peak is near -38 dBFS and the loudness lies well below -30.
  EXPECT_LT((*receipt)["before"]["integrated_lufs"].get<double>(), -30.0);
  EXPECT_EQ((*receipt)["verification"]["status"], "TARGET_MET_MEASURED");
  EXPECT_EQ((*receipt)["readback"], "MATCH");
  EXPECT_TRUE((*receipt)["loudnorm_first_pass"].contains("input_i"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : receipt->items()) keys.push_back(key);
  // items() walks the keys in sorted order, so the list is alphabetical. A key added to the
  // receipt or dropped from it fails here and must be changed in this list too.
  EXPECT_EQ(keys, (std::vector<std::string>{"acceptance", "after", "before", "bytes", "capability", "created_new",
                                            "duration_ms", "format", "limits", "loudnorm_applied",
                                            "loudnorm_first_pass", "mime_type", "native_profile", "path", "processing",
                                            "readback", "sha256", "source", "target", "tool_identity",
                                            "verification"}));
  EXPECT_EQ(render_files_left(), renders_before);

  // The same output again is never overwritten.
  const std::string written = ::kavro::testing::read_file(output);
  // The empty target means the valid defaults, so the existing output is the only reason left to
  // refuse.
  EXPECT_EQ(master_audio(root_.string(), "audio/take.wav", "audio/take-master.wav", "", cancel_).error(),
            "MEDIA_MASTER_OUTPUT_EXISTS_NOT_OVERWRITTEN");
  EXPECT_EQ(::kavro::testing::read_file(output), written);
}

TEST_F(MasteringTest, RefusalsWriteNothing) {
  struct Case {
    std::string output;
    std::string target;
    std::string expected;
  };
  // Loudness values sit just outside -30 to -5, with -4 and -31, and the ceilings just outside -9
  // to 0. The ceiling cases start with a valid -14, so the first number cannot be what is refused.
  // The last case names the source itself as the output.
  const Case cases[] = {
      {"out.wav", "-4", "MEDIA_MASTER_TARGET_OUT_OF_RANGE_-30_TO_-5_LUFS"},
      {"out.wav", "-31", "MEDIA_MASTER_TARGET_OUT_OF_RANGE_-30_TO_-5_LUFS"},
      {"out.wav", "EBU R128 -14", "MEDIA_MASTER_TARGET_OUT_OF_RANGE_-30_TO_-5_LUFS"},
      {"out.wav", "-14 0.5", "MEDIA_MASTER_CEILING_OUT_OF_RANGE_-9_TO_0_DBTP"},
      {"out.wav", "-14 -9.5", "MEDIA_MASTER_CEILING_OUT_OF_RANGE_-9_TO_0_DBTP"},
      {"out.wav.tmp", "", "MEDIA_MASTER_OUTPUT_MUST_BE_NEW_WAV"},
      {"out", "", "MEDIA_MASTER_OUTPUT_MUST_BE_NEW_WAV"},
      // Every new file is placed by the output gate, which takes its extension as written.
      {"out.WAV", "", "DOCX_EXTENSION_REQUIRED"},
      {"../out.wav", "", "DOCX_PATH_DENIED"},
      {"audio/take.wav", "", "MEDIA_MASTER_OUTPUT_EXISTS_NOT_OVERWRITTEN"},
  };
  for (const Case& c : cases) {
    auto receipt = master_audio(root_.string(), "audio/take.wav", c.output, c.target, cancel_);
    EXPECT_EQ(receipt ? "receipt" : receipt.error(), c.expected) << c.output << " " << c.target;
  }
  // The one file left is take.wav. Renders go to renders_, outside this tree, so they do not enter
  // the count.
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
  // The output name is valid and new, so the code comes from the missing source.
  EXPECT_EQ(master_audio(root_.string(), "audio/missing.wav", "new.wav", "", cancel_).error(), "LINK_DENIED");
}

}  // namespace
}  // namespace kavro::media
