// The memory map's snapshot of a home with years of history (3,000 chats, about 300,000 messages,
// as the history benchmark writes it), taken with the store's lock held at the end of a turn: the
// first of a run, and one after a turn changed the newest chat. Its time is how long a turn's end
// holds the store from every other window and turn.
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "vertex/store/store_file.hpp"
#include "ui/history_home.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kHistoryChats = 3'000;

struct YearsOfHistory {
  YearsOfHistory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home = pattern;
    const auto written = kavro::bench::ui::write_history_home(home, kHistoryChats, "bench@example.org", "bench-project");
    newest = written.newest_id;
    auto read = kavro::vertex::read_stored_store(home / ".kavro" / "private-r8");
    if (!read) std::abort();
    data = std::move(*read);
  }
  ~YearsOfHistory() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::filesystem::path home;
  std::string newest;
  kavro::vertex::Data data;
};

double milliseconds_of(auto&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_MemoryMapSnapshotOfYearsOfHistory(benchmark::State& state) {
  static YearsOfHistory history;
  double first_ms = 0;
  double after_turn_ms = 0;
  for (auto _ : state) {
    kavro::vertex::memory_map::MemoryMapState memory;
    first_ms = milliseconds_of([&] { benchmark::DoNotOptimize(kavro::vertex::memory_map::memory_map_snapshot(memory, history.data, true)); });
    // A turn: the newest chat gains a question and its answer.
    auto& newest = *std::find_if(history.data.conversations.begin(), history.data.conversations.end(),
                                 [&](const auto& c) { return c.id == history.newest; });
    newest.messages.emplace_back(nlohmann::json{{"content", "¿Y el informe?"}, {"role", "user"}, {"time", 1}});
    newest.messages.emplace_back(nlohmann::json{{"content", "Aquí está."}, {"role", "assistant"}, {"time", 2}});
    after_turn_ms = milliseconds_of([&] { benchmark::DoNotOptimize(kavro::vertex::memory_map::memory_map_snapshot(memory, history.data, true)); });
    newest.messages.pop_back();
    newest.messages.pop_back();
    state.SetIterationTime((first_ms + after_turn_ms) / 1000.0);
  }
  state.counters["first_ms"] = first_ms;
  state.counters["after_turn_ms"] = after_turn_ms;
}
BENCHMARK(BM_MemoryMapSnapshotOfYearsOfHistory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
