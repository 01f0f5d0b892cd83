// A python_script run in the rootless sandbox end to end (snapshot, launcher, bootstrap, workload,
// cleanup and judgment), beside the same script in a bare `bwrap --unshare-all` and run directly.
// Started as root, the benchmarks run in a child that has become the sandbox user (UID 1000) with a
// fresh home under /home, as the sandbox requires.
#include "common/cancel_flag.hpp"
#include "common/child_process.hpp"
#include "execution_rootless/rootless_runner.hpp"

#include <benchmark/benchmark.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kScript = "total = sum(i * i for i in range(100000))\nprint('total', total)\n";

std::string& home() {
  static std::string path;
  return path;
}

// A fresh home under /home with the project, owned by the sandbox user.
bool prepare_home() {
  char pattern[] = "/home/kavro-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  home() = pattern;
  const std::string project = home() + "/project";
  std::filesystem::create_directory(project);
  std::ofstream(project + "/main.py") << kScript;
  for (const std::string& path : {home(), project, project + "/main.py"}) {
    if (::chown(path.c_str(), 1000, 1000) != 0 || ::chmod(path.c_str(), path.ends_with(".py") ? 0644 : 0755) != 0) {
      return false;
    }
  }
  return true;
}

kavro::common::ChildSpec script_child(std::vector<std::string> args) {
  kavro::common::ChildSpec spec;
  spec.program = args.front();
  spec.args.assign(args.begin() + 1, args.end());
  spec.env = {"PATH=/usr/bin:/bin", "HOME=/tmp"};
  spec.stdout_spec = {kavro::common::OutputMode::Capture, 4096};
  spec.time_limit = std::chrono::seconds(60);
  return spec;
}

void BM_RootlessPythonScript(benchmark::State& state) {
  const auto cancel = kavro::common::make_cancel_flag();
  const std::vector<std::string> environment = {"HOME=" + home()};
  for (auto _ : state) {
    auto observed = kavro::execution_rootless::run_rootless(home() + "/project", "python_script", "main.py", cancel, environment);
    if (!observed) {
      state.SkipWithError(observed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(observed);
  }
}

void BM_BareBubblewrapScript(benchmark::State& state) {
  const auto spec = script_child({"/usr/bin/bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/usr", "/usr",
                                  "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--symlink",
                                  "usr/bin", "/bin", "--ro-bind", home() + "/project", "/workspace", "--proc", "/proc",
                                  "--dev", "/dev", "/usr/bin/python3", "-I", "/workspace/main.py"});
  for (auto _ : state) {
    auto run = kavro::common::run_child(spec);
    if (!run || run->exit_code != 0) {
      state.SkipWithError("bwrap run failed");
      break;
    }
  }
}

void BM_DirectScript(benchmark::State& state) {
  const auto spec = script_child({"/usr/bin/python3", "-I", home() + "/project/main.py"});
  for (auto _ : state) {
    auto run = kavro::common::run_child(spec);
    if (!run || run->exit_code != 0) {
      state.SkipWithError("direct run failed");
      break;
    }
  }
}

BENCHMARK(BM_RootlessPythonScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareBubblewrapScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (::geteuid() != 0 || !prepare_home()) {
    std::fprintf(stderr, "the rootless benchmarks run as root, which hands them to UID 1000 in a fresh home\n");
    return 1;
  }
  // The runs happen in a child that has become the sandbox user; this process removes the home.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(1000, 1000, 1000) != 0 || ::setresuid(1000, 1000, 1000) != 0) {
      ::_exit(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::_exit(0);
  }
  int status = 1;
  if (child > 0) ::waitpid(child, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(home(), ignored);
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
