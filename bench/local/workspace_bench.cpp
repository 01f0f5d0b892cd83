// Workspace search and project inventory over a generated tree of 50,000 small text files, in
// files per second, beside what a user would run on the same tree (`git grep --no-index` and
// `find`); and path resolutions per second. The search stops at its 300 files and the inventory
// at its 1,000 entries, so their figures are rates, not whole-tree times.
//
// Both sides are timed by the processor time they take, on one thread each: the search and the
// inventory by their thread's, each tool by its own (user and system time of the reaped child).
// The search reads one file after another, so git grep does too (`--threads=1`): with a thread
// per core, its time followed the cores other work left free and the threads' own contention
// (on 8 cores it ran faster or slower than on one, from machine to machine and load to load), and
// a wall-clock time of a tool beside the processor time of the search followed the load as well.
#include "common/child_process.hpp"
#include "local/path_rules.hpp"
#include "local/project_inventory.hpp"
#include "local/workspace_search.hpp"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kTop = 50;
constexpr int kSub = 10;
constexpr int kFiles = 100;  // 50 × 10 × 100 = 50,000 files

class GeneratedTree {
 public:
  GeneratedTree() {
    char pattern[] = "/tmp/kavro-bench-XXXXXX";
    root_ = std::filesystem::canonical(::mkdtemp(pattern)).string();
    for (int top = 0; top < kTop; ++top) {
      for (int sub = 0; sub < kSub; ++sub) {
        const std::string folder = root_ + "/m" + std::to_string(top) + "/s" + std::to_string(sub);
        std::filesystem::create_directories(folder);
        for (int file = 0; file < kFiles; ++file) {
          std::ofstream out(folder + "/f" + std::to_string(file) + ".txt");
          for (int line = 0; line < 8; ++line) out << "line " << line << " of an ordinary text file\n";
          if (file % 97 == 0) out << "a rare needle here\n";
        }
      }
    }
  }
  ~GeneratedTree() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const GeneratedTree& tree() {
  static const GeneratedTree generated;
  return generated;
}

void BM_AgentSearchWorkspace(benchmark::State& state) {
  const std::string& root = tree().root();
  std::atomic<bool> cancel{false};
  std::uint64_t files_total = 0;
  for (auto _ : state) {
    std::vector<nlohmann::json> matches;
    std::uint64_t files = 0;
    auto result = kavro::local::agent_search_workspace(root, "", "absent text", matches, files, cancel);
    benchmark::DoNotOptimize(result);
    files_total += files;
  }
  state.SetItemsProcessed(static_cast<int64_t>(files_total));
  state.SetLabel("files read (stops at 300)");
}

void BM_ProjectInventory(benchmark::State& state) {
  const std::string& root = tree().root();
  std::atomic<bool> cancel{false};
  std::uint64_t files_total = 0;
  for (auto _ : state) {
    auto result = kavro::local::agent_write_project_inspection(root, cancel);
    files_total += result ? (*result)["files_read"].size() : 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(files_total));
  state.SetLabel("files read (stops at 128)");
}

double children_cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_tool(benchmark::State& state, const std::string& program, std::vector<std::string> args) {
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    kavro::common::ChildSpec spec;
    spec.program = program;
    spec.args = args;
    spec.env = {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};
    spec.cwd = tree().root();
    spec.stdout_spec = {kavro::common::OutputMode::Capture, 64 << 20};
    spec.time_limit = std::chrono::minutes(5);
    auto result = kavro::common::run_child(spec);
    if (!result || result->end != kavro::common::ChildEnd::Exited) state.SkipWithError("tool failed");
    state.SetIterationTime(children_cpu_seconds() - before);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTop * kSub * kFiles);
  state.SetLabel("files of the whole tree");
}

void BM_GitGrepNoIndex(benchmark::State& state) {
  run_tool(state, "/usr/bin/git", {"grep", "--no-index", "--threads=1", "-n", "absent text", "--", "."});
}

void BM_Find(benchmark::State& state) {
  run_tool(state, "/usr/bin/find", {".", "-type", "f"});
}

void BM_ResolveWorkspacePath(benchmark::State& state) {
  const std::string& root = tree().root();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavro::local::resolve_workspace_path(root, "m17/s4/f63.txt"));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("resolutions of a three-name path");
}

}  // namespace

BENCHMARK(BM_AgentSearchWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectInventory)->Unit(benchmark::kMillisecond);
// git grep exits 1 when nothing matches; the run counts all the same.
BENCHMARK(BM_GitGrepNoIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ResolveWorkspacePath);

BENCHMARK_MAIN();
