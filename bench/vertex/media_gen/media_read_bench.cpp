// The work of vertex_media_read on a 100 MB video (the item located under the store's folder,
// read whole and turned into Base64) beside coreutils' base64 encoding the same file into a
// buffer of ours.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "common/child_process.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Both benchmarks read one file of pseudo-random bytes, which video() builds on its first call and
// keeps for the rest of the process. Each pass checks that the result has exactly the Base64
// length of the source and throws otherwise, so a failed read is never reported as a time.
constexpr std::size_t kVideoBytes = 100u * 1000 * 1000;
// Base64 turns each started group of 3 bytes into 4 characters, padding included: 100,000,000
// bytes make 33,333,334 groups, so 133,333,336 characters.
constexpr std::size_t kBase64Bytes = (kVideoBytes + 2) / 3 * 4;

class StoredVideo {
 public:
  StoredVideo() {
    fs::create_directories(item().parent_path());
    std::string bytes(kVideoBytes, '\0');
    std::mt19937_64 random(7);
    // Whole 8-byte words only: 100,000,000 divides evenly by 8, while a size that did not would
    // keep zeros in its last bytes. The fixed seed gives the same content on every run.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    std::ofstream(item(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path root() const { return folder_.path() / "private-r8"; }
  // The folder and file stem must match the ids the read benchmark passes, "chat-1" and
  // "media-1-0".
  fs::path item() const { return root() / "media" / "chat-1" / "media-1-0.mp4"; }

 private:
  kavro::testing::TempDir folder_;
};

const StoredVideo& video() {
  static const StoredVideo made;
  return made;
}

void BM_MediaReadHundredMegabyteVideo(benchmark::State& state) {
  for (auto _ : state) {
    auto read = kavro::vertex::media_gen::read_generated_media_file(video().root(), "chat-1", "media-1-0");
    if (!read || read->data.size() != kBase64Bytes) throw std::runtime_error("read failed");
    benchmark::DoNotOptimize(read->data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}
BENCHMARK(BM_MediaReadHundredMegabyteVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CoreutilsBase64SameFile(benchmark::State& state) {
  kavro::common::ChildSpec spec;
  spec.program = "/usr/bin/base64";
  // With -w 0 the output has no line breaks, so its size can equal kBase64Bytes exactly.
  spec.args = {"-w", "0", video().item().string()};
  spec.stdout_spec = {kavro::common::OutputMode::Capture, kBase64Bytes + 1};
  spec.time_limit = std::chrono::minutes(5);
  for (auto _ : state) {
    auto result = kavro::common::run_child(spec);
    if (!result || result->exit_code != 0 || result->out.size() != kBase64Bytes) throw std::runtime_error("base64 failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}
BENCHMARK(BM_CoreutilsBase64SameFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
