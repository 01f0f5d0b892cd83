#pragma once
// Recordings for the dictation tests, made by Debian's espeak-ng and sox in the test's
// temporary folder: spoken Spanish at 16 kHz mono 16-bit, and tones of exact lengths in the
// accepted format or in another rate or channel count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::voice::testing {

inline void run_audio_tool(const std::string& program, std::vector<std::string> args) {
  common::ChildSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdout_spec = {common::OutputMode::Discard, 0};
  spec.stderr_spec = {common::OutputMode::Capture, 65536};
  spec.time_limit = std::chrono::minutes(2);
  auto result = common::run_child(spec);
  ASSERT_TRUE(result.has_value()) << program << ": " << result.error();
  ASSERT_EQ(result->exit_code, 0) << program << ": " << result->err;
}

// `text` spoken by espeak-ng in Spanish, converted by sox to 16 kHz mono 16-bit PCM.
inline std::string speech_wav(const std::filesystem::path& folder, const std::string& text, const std::string& name = "voz") {
  const auto spoken = folder / (name + "-espeak.wav");
  const auto converted = folder / (name + ".wav");
  run_audio_tool("/usr/bin/espeak-ng", {"-v", "es", "-w", spoken.string(), text});
  run_audio_tool("/usr/bin/sox", {spoken.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", converted.string()});
  return kavro::testing::read_file(converted);
}

// `samples` samples of a 440 Hz tone per channel, at `rate` Hz with `channels` channels, 16-bit.
inline std::string tone_wav(const std::filesystem::path& folder, std::size_t samples, int rate = 16'000, int channels = 1) {
  const auto output = folder / ("tono-" + std::to_string(samples) + "-" + std::to_string(rate) + "-" +
                                std::to_string(channels) + ".wav");
  run_audio_tool("/usr/bin/sox", {"-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-b", "16", "-e",
                                  "signed-integer", output.string(), "synth", std::to_string(samples) + "s", "sine", "440",
                                  "vol", "0.5"});
  return kavro::testing::read_file(output);
}

}  // namespace kavro::vertex::voice::testing
