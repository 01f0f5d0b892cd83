// The shell's figures: start to first painted window (a person's first start, under the guided
// tour, and a later one) against our own minimal web-view program, dispatch of a synchronous command through the command host against the JSON work alone, and
// the resident memory of the idle program with all its processes.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "host/host_client.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page drawn shows its frame's background, 0x070b14, at the window's top left; before that the
// window shows GTK's light background, then the bare document's 0x07090e. The first start's guided
// tour darkens the page around its spotlight with this shade at this opacity (ui/src/tour/tour.css)
// as it comes in.
constexpr unsigned long kPageBackground = 0x070b14;
constexpr unsigned long kTourShade = 0x02050b;
constexpr unsigned kTourShadeAlpha = 0xb0;

constexpr int channel(unsigned long colour, int shift) { return static_cast<int>((colour >> shift) & 0xff); }

// Whether a pixel of the window shows the page drawn: its background, the background under the
// tour's shade, or a frame of the shade coming in between the two (a unit apart per channel, as
// compositors round).
bool shows_page(unsigned long pixel) {
  constexpr int kSteps = 64;
  for (int step = 0; step <= kSteps; ++step) {
    const double shade = static_cast<double>(step) / kSteps * kTourShadeAlpha / 255.0;
    bool near = true;
    for (int shift : {16, 8, 0}) {
      const double expected = channel(kTourShade, shift) * shade + channel(kPageBackground, shift) * (1 - shade);
      near = near && std::abs(channel(pixel, shift) - expected) <= 1.0;
    }
    if (near) return true;
  }
  return false;
}

pid_t spawn_program(const std::string& binary, const std::string& display, const fs::path& home) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    const std::string key = item.substr(0, item.find('='));
    if (key != "HOME" && key != "DISPLAY" && key != "WAYLAND_DISPLAY") env.push_back(item);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("DISPLAY=" + display);
  env.push_back("NO_AT_BRIDGE=1");
  std::vector<char*> envp;
  for (auto& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

void stop_program(pid_t pid) {
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Seconds from the start of `binary` in `home` until its KAVRO window shows the page drawn.
double seconds_to_first_paint(const std::string& binary, const std::string& display, const fs::path& home) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = spawn_program(binary, display, home);
  double seconds = -1;
  while (std::chrono::steady_clock::now() - started < 60s) {
    auto window = kavro::testing::find_window(display, "KAVRO");
    if (window && window->mapped) {
      auto pixel = kavro::testing::screen_pixel(display, window->x + 20, window->y + 20);
      if (pixel && shows_page(*pixel)) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        break;
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  stop_program(pid);
  return seconds;
}

// A home where the person has seen the guided tour: the end-to-end build started in it, the tour
// put aside as a person does, and the window closed so that the page's storage is written.
bool put_tour_aside_in(const std::string& display, const fs::path& home) {
  kavro::testing::AppProcess app(display, home);
  if (!app.wait_ready(60s)) return false;
  auto done = app.script(std::string(kavro::testing::kWaitForPage) + kavro::testing::kPutTourAside +
                             "await putTourAside(); return true;",
                         90s);
  return done && done->contains("ok") && app.close_main_window(30s) == 0;
}

// Argument 0: a person's first start, each run in a new home, the guided tour drawn over the page.
// Argument 1: a later start, in a home where the tour was seen.
void BM_StartToFirstPaintedWindow(benchmark::State& state) {
  kavro::testing::XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const bool tour_seen = state.range(0) == 1;
  kavro::testing::TempDir seen_home;
  if (tour_seen && !put_tour_aside_in(x.display(), seen_home.path())) {
    state.SkipWithError("the guided tour could not be put aside");
    return;
  }
  double kavro_total = 0;
  double floor_total = 0;
  int runs = 0;
  for (auto _ : state) {
    kavro::testing::TempDir floor_home;
    kavro::testing::TempDir fresh_home;
    const double floor = seconds_to_first_paint(KAVRO_FLOOR_PROGRAM, x.display(), floor_home.path());
    const double kavro =
        seconds_to_first_paint(KAVRO_PROGRAM, x.display(), tour_seen ? seen_home.path() : fresh_home.path());
    if (kavro < 0 || floor < 0) {
      state.SkipWithError(kavro < 0 ? "the KAVRO window never painted" : "the floor window never painted");
      return;
    }
    state.SetIterationTime(kavro);
    kavro_total += kavro;
    floor_total += floor;
    ++runs;
  }
  state.counters["kavro_ms"] = kavro_total / runs * 1000;
  state.counters["floor_ms"] = floor_total / runs * 1000;
  state.counters["ratio"] = kavro_total / floor_total;
}
BENCHMARK(BM_StartToFirstPaintedWindow)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The request lines of `count` synchronous calls, as the window's bridge writes them.
std::string running_request_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += json{{"id", i}, {"cmd", "computer_running"}, {"args", json::object()}}.dump();
    lines += '\n';
  }
  return lines;
}

// The floor of the host's work: parsing the request lines and writing the same answers.
std::string parse_and_write_alone(const std::string& input) {
  std::istringstream lines(input);
  std::string line;
  std::string output;
  while (std::getline(lines, line)) {
    const json request = json::parse(line);
    output += json{{"id", request["id"]}, {"ok", false}}.dump();
    output += '\n';
  }
  return output;
}

// Both sides get the same input, prepared before timing; the host's output is checked once
// against the floor's, byte for byte, and only its length is looked at while timing.
//
// Where the time went (perf record -g on this benchmark and on the host alone, cores 4 to 7 of
// the shared machine): more than half of a run was the host's start with no call at all. The
// dynamic loader mapped and relocated 186 shared libraries: WebKitGTK, GTK and GStreamer, because
// the window's run step shared a unity unit with code the host needs and the command bodies called
// the shell's members by name; libcurl with GnuTLS, Kerberos, LDAP and SSH; libsecret with GIO and
// libgcrypt. Then the runtime started its twenty pool threads at once, each one a stack mapped and
// a page-table flush on this virtual machine. Per call, standard input was read through std::cin
// kept in step with stdio (a getc and an ungetc per byte, a fifth of a long run), every answer line
// was its own write, and every line its own entry in the main-thread queue, all lines queued
// before the first answer so that the heap grew a page fault at a time.
//
// Now the host loads 27 libraries (the commands reach windows through the shell's seam, and only
// the shell and the run step link GTK and WebKitGTK; libsecret is opened by its first use, libcurl
// by the set-up's provider client), the pools start with their first task, input is read in 64 KiB
// blocks handed on one at a time, and the buffered answers are flushed once the queued work has
// run. What is left: about 35 ms of start (the loader's relocation of libstdc++, GLib, ICU,
// libcrypto, the X11, XTest and libpng of computer use, pugixml, libzip and brotli, and the page
// faults of its writes), and per call, beside the floor's own parse, the dispatch's allocations
// (the call, its reply and lifetime, the shared arguments, the answer carried through the queue)
// and the ten member look-ups of the request object.
void BM_HostDispatchOfASynchronousCommand(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  const std::string input = running_request_lines(calls);
  kavro::testing::TempDir home;
  const kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(120000)};
  const std::string expected = parse_and_write_alone(input);
  if (kavro::testing::run_host_text(input, options).text != expected) {
    state.SkipWithError("the host's answers differ from the floor's");
    return;
  }
  for (auto _ : state) {
    auto run = kavro::testing::run_host_text(input, options);
    if (run.text.size() != expected.size()) state.SkipWithError("missing answers");
  }
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_HostDispatchOfASynchronousCommand)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's start and exit with no call at all: the part of the figure above that no call adds.
void BM_HostStartWithNoCall(benchmark::State& state) {
  kavro::testing::TempDir home;
  const kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(120000)};
  for (auto _ : state) {
    auto run = kavro::testing::run_host_text("", options);
    if (run.exit_code != 0) state.SkipWithError("the host failed");
  }
}
BENCHMARK(BM_HostStartWithNoCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonParseAndWriteAlone(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  const std::string input = running_request_lines(calls);
  for (auto _ : state) {
    std::string output = parse_and_write_alone(input);
    benchmark::DoNotOptimize(output);
  }
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_JsonParseAndWriteAlone)->Arg(20000)->Unit(benchmark::kMillisecond);

// Resident set of a process and all its descendants, in bytes.
long resident_bytes_of_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state_char;
      pid_t ppid;
      rest >> state_char >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) total += std::atol(line.c_str() + 6) * 1024;
    }
  }
  return total;
}

void BM_IdleResidentMemory(benchmark::State& state) {
  kavro::testing::XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  long bytes = 0;
  for (auto _ : state) {
    kavro::testing::TempDir home;
    const pid_t pid = spawn_program(KAVRO_PROGRAM, x.display(), home.path());
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 60s) {
      auto window = kavro::testing::find_window(x.display(), "KAVRO");
      if (window && window->mapped) break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(3s);  // settled and idle
    bytes = resident_bytes_of_tree(pid);
    stop_program(pid);
  }
  state.counters["resident_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
