/*
 * Starts an external program on a media file, captures its JSON output and returns part of it for
 * tests to compare. A run without a result also fails the calling test.
 */
#pragma once
// What Debian's ffprobe says of a media file's first stream: {"codec_name", "sample_rate"}.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"

namespace kavro::media {

inline nlohmann::json first_stream(const std::filesystem::path& file) {
  common::ChildSpec spec;
  spec.program = "/usr/bin/ffprobe";
  spec.args = {"-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of", "json", file.string()};
  spec.stdout_spec = {common::OutputMode::Capture, 65536};
  spec.time_limit = std::chrono::seconds(60);
  auto run = common::run_child(spec);
  EXPECT_TRUE(run.has_value());
  if (!run) return nullptr;
  // The false argument turns off exceptions: bad JSON gives a discarded value, returned below as
  // null.
  const nlohmann::json probed = nlohmann::json::parse(run->out, nullptr, false);
  return probed.is_discarded() ? nlohmann::json() : probed["streams"][0];
}

}  // namespace kavro::media
