// The probe of a 30-minute WAV ("audio_analysis": the metadata pass, then loudness and silences
// over the whole file) beside ffprobe and ffmpeg run by hand with the same arguments on the same
// file, without the probe's checks, digests and limits.
#include "media/probe.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "media/scans.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& program, const std::vector<std::string>& args) {
  kavro::common::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdout_spec = {kavro::common::OutputMode::Capture, 1 << 20};
  spec.stderr_spec = {kavro::common::OutputMode::Capture, 1 << 20};
  spec.time_limit = std::chrono::minutes(10);
  auto result = kavro::common::run_child(spec);
  if (!result || result->exit_code != 0) throw std::runtime_error(program + " failed");
  return result->out;
}

class LongTake {
 public:
  LongTake() : root_(fs::canonical(folder_.path())) {
    // 30 minutes of mono 48 kHz 16-bit audio (about 173 MB): a tone with a pause every minute.
    run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=1800", "-af",
                            "volume=enable='lt(mod(t,60),1)':volume=0", "-c:a", "pcm_s16le",
                            (root_ / "take.wav").string()});
  }
  const fs::path& root() const { return root_; }

 private:
  kavro::testing::TempDir folder_;
  fs::path root_;
};

const LongTake& take() {
  static const LongTake made;
  return made;
}

void BM_ProbeThirtyMinuteWav(benchmark::State& state) {
  std::atomic<bool> clear{false};
  for (auto _ : state) {
    auto record = kavro::media::probe_media(take().root().string(), "take.wav", "audio_analysis", clear, std::nullopt);
    if (!record) throw std::runtime_error(record.error());
  }
}
BENCHMARK(BM_ProbeThirtyMinuteWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfprobeAndFfmpegByHand(benchmark::State& state) {
  const std::string input = (take().root() / "take.wav").string();
  for (auto _ : state) {
    run("/usr/bin/ffprobe", {"-hide_banner", "-v", "error", "-show_entries",
                             "format=duration,format_name,size,bit_rate:stream=index,codec_type,codec_name,"
                             "sample_rate,channels,duration",
                             "-of", "json", input});
    run("/usr/bin/ffmpeg", {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-threads", "1",
                            "-filter_threads", "1", "-i", input, "-t", "1800", "-map", "0:a:0", "-vn", "-af",
                            std::string(kavro::media::kAudioGraph), "-f", "null", "-"});
  }
}
BENCHMARK(BM_FfprobeAndFfmpegByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
