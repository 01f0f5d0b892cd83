// Migration of a legacy store of 5,000 conversations through the storage open, against its
// floor: reading the legacy file and writing it once more (synced and renamed), which any
// migration must do. Each figure carries the peak memory that one run added to the process.
//
// Where the time of the import into an empty storage went (perf record, the shared machine):
// at first the legacy store's JSON tree, built whole, in malloc and free, page faults and text
// copied as buffers doubled; then, with one conversation's tree at a time, the trees of the
// conversations still (nearly two thirds of the import's processor time: nodes allocated, filled
// and freed for every message), the digest (a tenth) and the two files written and synced one
// after the other. Changed since: the legacy text is written again without a tree (each value as
// read, an object's members put in key order from their written texts, strings and integers
// without escapes copied as they stand), the digest of a file the receipt has never named is
// taken on a second thread meanwhile, and the store and its backup are written and synced side
// by side. What is left on the way: the file read (a twentieth), the text written again (14 to
// 20 ms for the 9.6 MB, its scan byte by byte and the copies of each object's members into key
// order), one write and sync of 9.6 MB (the floor's), and the small syncs of the folders and the
// receipt.
// The merge into a current store still holds both stores' trees, which its rules compare record
// by record.
#include "support/peak_memory.hpp"
#include "common/file_links.hpp"
#include "private_storage/private_storage.hpp"
#include "records/json_value.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using kavro::private_storage::private_root_from_user_profile;

constexpr int kConversations = 5'000;
constexpr int kMessages = 12;

std::string store_text(int messages) {
  std::string text =
      R"({"version":7,"principal":"ana@example.org","project":"p1","retain":true,"schedules":[],)"
      R"("chat_metadata":{},"conversations":[)";
  for (int c = 0; c < kConversations; ++c) {
    if (c) text += ',';
    text += R"({"id":"chat-)" + std::to_string(c) + R"(","name":"Conversación )" + std::to_string(c) +
            R"(","model":"gemini","compacted":0,"messages":[)";
    for (int m = 0; m < messages; ++m) {
      if (m) text += ',';
      text += R"({"role":")";
      text += m % 2 ? "model" : "user";
      text += R"(","time":)" + std::to_string(1'767'000'000'000LL + m) +
              R"(,"content":"Mensaje )" + std::to_string(m) +
              R"( con un texto de longitud normal: resumen, datos y una pregunta sobre el informe trimestral."})";
    }
    text += "]}";
  }
  return text + "]}";
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Profile {
 public:
  Profile() {
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    home_ = root_ / "home";
    app_local_ = home_ / ".local/share/com.tarnosk.kavro.desktop.r41/private-r8";
    fs::create_directories(app_local_);
  }
  ~Profile() { fs::remove_all(root_); }
  const fs::path& home() const { return home_; }
  const fs::path& app_local() const { return app_local_; }
  fs::path storage() const { return home_ / ".kavro/private-r8"; }

  void open(benchmark::State& state) {
    kavro::common::ProfileEnvironment env;
    env.home = home_.native();
    auto storage = private_root_from_user_profile(app_local_, env);
    if (!storage) state.SkipWithError(storage.error().c_str());
  }

 private:
  fs::path root_;
  fs::path home_;
  fs::path app_local_;
};

void report_peak(benchmark::State& state, double mib) { state.counters["peak_MiB"] = mib; }

// The pages the process touched for the first time (minor faults) so far: each is a trap into the
// kernel, whose cost is the machine's (a few hundred nanoseconds on a plain one, tens of
// microseconds on some virtual machines), and on such a machine the merge's time follows their count.
long minor_faults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Each timed run's faults, on average, as the counter "minor_faults".
class FaultCount {
 public:
  void start() { before_ = minor_faults(); }
  void stop() { total_ += minor_faults() - before_; }
  long total() const { return total_; }
  void report(benchmark::State& state) const {
    state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(total_), benchmark::Counter::kAvgIterations);
  }

 private:
  long before_ = 0;
  long total_ = 0;
};

// The imported store is the legacy value written as the records write any JSON value, and the
// backup is the legacy file unchanged. The run stops otherwise.
void check_imported(const Profile& profile, const std::string& legacy, benchmark::State& state) {
  const auto value = kavro::records::json_value_from_text(legacy);
  const auto expected = value ? kavro::records::json_value_to_string(*value) : std::expected<std::string, std::string>();
  const fs::path backups = profile.storage() / "migration-backups";
  std::string backup;
  if (fs::is_directory(backups)) {
    for (const auto& entry : fs::directory_iterator(backups)) backup = read(entry.path());
  }
  if (!expected || read(profile.storage() / "gateway-r7.json") != *expected || backup != legacy) {
    state.SkipWithError("the imported store differs from the legacy one");
  }
}

// The first start after an upgrade: the legacy store is imported into an empty storage.
void BM_MigrateIntoEmptyStorage(benchmark::State& state) {
  Profile profile;
  const std::string legacy = store_text(kMessages);
  write(profile.app_local() / "gateway-r7.json", legacy);
  profile.open(state);
  check_imported(profile, legacy, state);
  fs::remove_all(profile.home() / ".kavro");
  report_peak(state, kavro::bench::peak_mib([&] { profile.open(state); }));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(profile.home() / ".kavro");
    state.ResumeTiming();
    profile.open(state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * legacy.size()));
}

// The legacy store extends every conversation of a current store of the same 5,000: each one
// is compared message by message and replaced.
//
// The timed runs follow the process's first merge, timed apart ("first_ms", with its
// "first_minor_faults"): that one touches each page of its trees for the first time, which the
// program's one merge at its start does too, and the later ones reuse the pages the allocator
// kept. Before, the first merge was a timed run whenever it took longer than the half second the
// library first runs a benchmark for, and the figure was then that of a first merge alone, else
// that of two later ones: on a machine whose faults are dear, 540 to 690 ms against 207 to 234 ms
// with the same tree.
void BM_MigrateMergingCurrentStore(benchmark::State& state) {
  Profile profile;
  const std::string legacy = store_text(kMessages);
  const std::string current = store_text(kMessages - 1);
  write(profile.app_local() / "gateway-r7.json", legacy);
  write(profile.storage() / "gateway-r7.json", current);
  report_peak(state, kavro::bench::peak_mib([&] { profile.open(state); }));
  // The library calls this function once for each count of runs it tries: only its first call
  // holds the process's first merge.
  static const auto [first_ms, first_faults] = [&] {
    fs::remove_all(profile.home() / ".kavro");
    write(profile.storage() / "gateway-r7.json", current);
    FaultCount first;
    first.start();
    const auto start = std::chrono::steady_clock::now();
    profile.open(state);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    first.stop();
    return std::pair{ms, first.total()};
  }();
  state.counters["first_ms"] = first_ms;
  state.counters["first_minor_faults"] = static_cast<double>(first_faults);
  FaultCount faults;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(profile.home() / ".kavro");
    write(profile.storage() / "gateway-r7.json", current);
    state.ResumeTiming();
    faults.start();
    profile.open(state);
    faults.stop();
  }
  faults.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * legacy.size()));
}

// A later start: the receipt lists the legacy file, which is read and hashed only.
void BM_SecondStartWithNothingNew(benchmark::State& state) {
  Profile profile;
  const std::string legacy = store_text(kMessages);
  write(profile.app_local() / "gateway-r7.json", legacy);
  profile.open(state);
  report_peak(state, kavro::bench::peak_mib([&] { profile.open(state); }));
  for (auto _ : state) profile.open(state);
}

// The floor: read the legacy file once and write it once through a synced file and a rename.
void BM_ReadAndWriteOnceFloor(benchmark::State& state) {
  Profile profile;
  const std::string legacy = store_text(kMessages);
  write(profile.app_local() / "gateway-r7.json", legacy);
  fs::create_directories(profile.storage());
  const auto once = [&] {
    const std::string bytes = read(profile.app_local() / "gateway-r7.json");
    const fs::path temporary = profile.storage() / "gateway-r7.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
    fs::rename(temporary, profile.storage() / "gateway-r7.json");
  };
  report_peak(state, kavro::bench::peak_mib(once));
  FaultCount faults;
  for (auto _ : state) {
    faults.start();
    once();
    faults.stop();
  }
  faults.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * legacy.size()));
}

BENCHMARK(BM_MigrateIntoEmptyStorage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MigrateMergingCurrentStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondStartWithNothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndWriteOnceFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
