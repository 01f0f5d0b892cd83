// The source snapshot of a project at its limits (200 text files, 8 MiB in all, in ten folders)
// beside what a user would run on the same files: `tar -c` of the folder to /dev/null, through a
// pipe (GNU tar reads no file at all when its archive is /dev/null itself).
#include "common/cancel_flag.hpp"
#include "common/child_process.hpp"
#include "execution/source_snapshot.hpp"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 20;
constexpr std::size_t kFileBytes = 8'388'608 / (kFolders * kFilesPerFolder);

class GeneratedProject {
 public:
  GeneratedProject() {
    char pattern[] = "/tmp/kavro-bench-XXXXXX";
    root_ = std::filesystem::canonical(::mkdtemp(pattern)).string();
    std::string line = "def function_of_the_project(argument):  # an ordinary line of source\n";
    std::string text;
    while (text.size() + line.size() <= kFileBytes) text += line;
    text.resize(kFileBytes, '#');
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::string path = root_ + "/pkg" + std::to_string(folder);
      std::filesystem::create_directories(path);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::ofstream(path + "/module" + std::to_string(file) + ".py") << text;
      }
    }
  }
  ~GeneratedProject() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const GeneratedProject& project() {
  static const GeneratedProject generated;
  return generated;
}

void BM_SourceSnapshot(benchmark::State& state) {
  const auto cancel = kavro::common::make_cancel_flag();
  for (auto _ : state) {
    auto snapshot = kavro::execution::build_source_snapshot(project().root(), cancel);
    if (!snapshot || snapshot->files.size() != 200) state.SkipWithError("snapshot refused");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8'388'608);
}

void BM_TarToDevNull(benchmark::State& state) {
  kavro::common::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "tar -c -f - -C \"$1\" . | cat > /dev/null", "sh", project().root()};
  spec.env = {"PATH=/usr/bin:/bin"};
  spec.stdout_spec = {kavro::common::OutputMode::Discard, 0};
  spec.time_limit = std::chrono::seconds(60);
  for (auto _ : state) {
    auto run = kavro::common::run_child(spec);
    if (!run || run->exit_code != 0) state.SkipWithError("tar failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8'388'608);
}

BENCHMARK(BM_SourceSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
