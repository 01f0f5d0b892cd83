// A scheduled run's two changes, its claim and its finish, on a store of 2,000 conversations,
// beside the two whole saves of that store alone (the floor: each change is one save).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>

#include "vertex/store/store_file.hpp"
#include "vertex/schedule/schedule_command.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;
using nlohmann::json;

constexpr int kConversations = 2'000;
constexpr int kMessagesPerConversation = 20;
// 24 hours of 3,600 seconds, in milliseconds. The entry's cadence and the clock's step after each
// run share this constant, so one pass of the loop moves time by exactly one cadence.
constexpr std::uint64_t kDay = 86'400'000;
const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

// Time stands still until the benchmark loop adds to `now`, so the entry falls due by arithmetic,
// without waiting.
class SteppedClock final : public kavro::common::WallClock {
 public:
  std::uint64_t unix_time_ms() const override { return now.load(); }
  std::atomic<std::uint64_t> now{1'767'000'000'000};
};

// Owns a new temporary directory and deletes it with its contents at the end of scope. The
// benchmarks declare it before the store that lives in it, so it is destroyed last.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the chosen name over the six X's in place, which is why it gets a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// A consented store of 2,000 chats with 20 messages each, and one daily entry due now.
VertexStore store_in(const fs::path& root, std::uint64_t now) {
  VertexStore store = load_vertex_store(root, kIdentity);
  store.data.consent = true;
  for (int c = 0; c < kConversations; ++c) {
    Conversation conversation;
    conversation.id = "chat-" + std::to_string(c);
    conversation.name = "Conversación " + std::to_string(c);
    for (int m = 0; m < kMessagesPerConversation; ++m) {
      conversation.messages.emplace_back(json{{"role", m % 2 == 0 ? "user" : "assistant"},
                                              {"status", "COMPLETED"},
                                              {"content", "Mensaje " + std::to_string(m) +
                                                              " con un texto de longitud normal sobre el informe."}});
    }
    store.data.conversations.push_back(std::move(conversation));
  }
  // `next` equals the caller's `now`, so the entry is due at the first poll with no step of the
  // clock.
  store.data.schedules.emplace_back(json{{"id", "diario"}, {"chat", "chat-7"}, {"message", "Resume el día"},
                                         {"next", now}, {"cadence", kDay}, {"status", "READY"}, {"created", now},
                                         {"background", true}, {"execution", "x"}});
  store.authorised_schedules.insert("diario");
  return store;
}

void BM_ClaimAndFinish(benchmark::State& state) {
  Folder folder;
  SteppedClock clock;
  VertexState vertex(store_in(folder.root(), clock.now));
  const schedule::ScheduleServices services{clock, nullptr, [] { return json(); }, [](bool) {}};
  for (auto _ : state) {
    // The result is checked on two levels below: the call must succeed and must also hold a
    // claimed run. A poll that claims nothing would leave the pass without the work being
    // measured.
    auto claimed = schedule::vertex_schedule(vertex, services, "claim", "poll", nullptr);
    auto finished = schedule::vertex_schedule(vertex, services, "finish", "diario", json{{"status", "COMPLETED"}});
    if (!claimed || !claimed->has_value() || !finished) state.SkipWithError("the run did not go through");
    // The first claim is made at 1,767,000,000,000 and the second at 1,767,086,400,000.
    clock.now += kDay;  // due again
  }
}

void BM_TwoSavesFloor(benchmark::State& state) {
  Folder folder;
  // The same start time as SteppedClock's, so both benchmarks begin with the same store contents.
  const VertexStore store = store_in(folder.root(), 1'767'000'000'000);
  for (auto _ : state) {
    // The second save runs only if the first succeeded, so a pass without an error is exactly two
    // saves.
    if (!vertex_history_save(store) || !vertex_history_save(store)) state.SkipWithError("save failed");
  }
}

// Wall time is the measure because time spent waiting for the disk would not show in CPU time.
BENCHMARK(BM_ClaimAndFinish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoSavesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
