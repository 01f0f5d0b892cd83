#pragma once
// Media files made by Debian's ffmpeg for the tests, in their temporary folders: tones at set
// levels with silences, videos with black frames and scene cuts, still images of given sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.hpp"

namespace kavro::media::testing {

// Runs /usr/bin/ffmpeg quietly with `args` followed by "-y" and `output`; fails the test when it
// does not make the file.
inline void make_media(const std::filesystem::path& output, std::vector<std::string> args) {
  common::ChildSpec spec;
  spec.program = "/usr/bin/ffmpeg";
  spec.args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.args.push_back("-y");
  spec.args.push_back(output.string());
  spec.stdout_spec = {common::OutputMode::Discard, 0};
  spec.stderr_spec = {common::OutputMode::Capture, 65536};
  spec.time_limit = std::chrono::minutes(5);
  auto result = common::run_child(spec);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->exit_code, 0) << result->err;
  ASSERT_TRUE(std::filesystem::exists(output)) << output;
}

// A mono 48 kHz WAV: `seconds` of a 440 Hz tone at `volume_db`, then `silence` seconds of silence,
// then the tone again for `seconds`.
inline void make_tone_with_silence(const std::filesystem::path& output, double seconds, double silence,
                                   double volume_db) {
  const std::string tone = "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
  const std::string quiet = "anullsrc=r=48000:cl=mono:d=" + std::to_string(silence);
  make_media(output, {"-f", "lavfi", "-i", tone, "-f", "lavfi", "-i", quiet, "-f", "lavfi", "-i", tone,
                      "-filter_complex",
                      "[0:a]volume=" + std::to_string(volume_db) + "dB[a];[2:a]volume=" + std::to_string(volume_db) +
                          "dB[c];[a][1:a][c]concat=n=3:v=0:a=1",
                      "-c:a", "pcm_s16le"});
}

// A small H.264 MP4: 1 s black, 2 s test pattern, 2 s of a flat red picture, at 25 frames a second.
inline void make_cut_video(const std::filesystem::path& output) {
  make_media(output, {"-f", "lavfi", "-i", "color=black:s=160x120:r=25:d=1", "-f", "lavfi", "-i",
                      "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "color=red:s=160x120:r=25:d=2",
                      "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1:a=0", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p"});
}

}  // namespace kavro::media::testing
