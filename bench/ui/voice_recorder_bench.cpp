// The dictation recorder in the window's own web view under Xvfb: 60 s of 48 kHz capture, pushed
// in the 4,096-sample blocks the page's audio processor hands it, resampled to 16 kHz and written
// as the WAV file; the floor is a plain float-to-16-bit copy of the same samples in the same page.
// The counters give both times, their ratio and the recorder's share of the 60 s it records.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;

std::string recorder_script() {
  std::ifstream file(KAVRO_RECORDER_SCRIPT, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One round: the recorder, then the plain copy; the WAV's size checks that the whole minute went in.
constexpr const char* kRound = R"(
  const rate = 48000;
  const total = rate * 60;
  const samples = new Float32Array(total);
  for (let i = 0; i < total; i += 1) samples[i] = 0.6 * Math.sin(i * 0.0575) + 0.05 * Math.sin(i * 1.37);
  const startRecorder = performance.now();
  const recorder = new DictationRecorder(rate);
  for (let at = 0; at < total; at += 4096) recorder.push(samples.subarray(at, at + 4096));
  const wav = recorder.finish();
  const recorderMs = performance.now() - startRecorder;
  const startCopy = performance.now();
  const copy = new Int16Array(total);
  for (let i = 0; i < total; i += 1) {
    const sample = samples[i];
    copy[i] = sample < 0 ? sample * 32768 : sample * 32767;
  }
  const copyMs = performance.now() - startCopy;
  return {recorderMs, copyMs, bytes: wav.length, copied: copy.length};
)";

void BM_DictationRecorderMinuteAt48kHz(benchmark::State& state) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  TempDir home;
  AppProcess app(x.display(), home.path());
  if (!app.wait_ready(60s)) {
    state.SkipWithError("no window");
    return;
  }
  const std::string round = recorder_script() + kRound;
  double recorder_total = 0;
  double copy_total = 0;
  for (auto _ : state) {
    auto result = app.script(round, 120s);
    if (!result || !result->contains("ok") || (*result)["ok"]["bytes"] != 44 + 2 * 960'000) {
      state.SkipWithError(result ? result->dump().c_str() : "no answer");
      return;
    }
    const double recorder_ms = (*result)["ok"]["recorderMs"].get<double>();
    state.SetIterationTime(recorder_ms / 1000.0);
    recorder_total += recorder_ms;
    copy_total += (*result)["ok"]["copyMs"].get<double>();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["recorder_ms"] = recorder_total / runs;
  state.counters["copy_ms"] = copy_total / runs;
  state.counters["ratio"] = recorder_total / copy_total;
  state.counters["share_of_real_time"] = recorder_total / runs / 60'000.0;
  app.send(nlohmann::json{{"id", "close"}, {"close", "main"}});
  app.wait_exit(15s);
}

BENCHMARK(BM_DictationRecorderMinuteAt48kHz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
