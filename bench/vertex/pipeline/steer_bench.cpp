// A note typed while a turn runs, on a store of 10,000 messages: `vertex_steer` (the store's lock,
// the message appended, the whole store saved and the note queued), against the whole store's
// save alone (the floor). The chat's message count is held steady: each note is taken off again
// outside the timing.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "flow_control/receipts.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/pipeline/steer_commands.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;

constexpr int kMessages = 10'000;
const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

VertexStore running_store(const fs::path& folder) {
  VertexStore store;
  store.data = default_data(kIdentity);
  store.data.consent = true;
  store.folder = folder;
  Conversation chat;
  chat.id = "c1";
  for (int m = 0; m < kMessages; ++m) {
    chat.messages.emplace_back(nlohmann::json{
        {"role", m % 2 == 0 ? "user" : "assistant"},
        {"status", "COMPLETE"},
        {"time", 1'767'000'000'000LL + m},
        {"content", "Mensaje " + std::to_string(m) + " sobre el informe trimestral: datos, análisis y una pregunta."}});
  }
  store.data.conversations.push_back(std::move(chat));
  store.running["c1"];
  return store;
}

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Each run times the note, then the same store's save alone, one after the other: most of both is
// the save's two syncs, whose time follows the other programs' writes from one moment to the next,
// so only figures taken side by side compare (the counters); the figure of the benchmark below is
// taken after this one, at another moment.
void BM_SteerDuringATurn(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Folder folder;
  VertexState store{running_store(folder.root())};
  kavro::flow_control::AgentRuntime runtime;
  double steer_total = 0;
  double save_total = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto answer = pipeline::vertex_steer(store, runtime, 1'767'000'000'000ULL, "c1", "Céntrate en las cifras del último trimestre.");
    const double steer = std::chrono::duration<double>(Clock::now() - started).count();
    if (!answer) state.SkipWithError(answer.error().c_str());
    store.lock()->data.conversations[0].messages.pop_back();
    (void)kavro::flow_control::agent_take_steering_notes(runtime, "c1");
    const auto saving = Clock::now();
    if (auto saved = vertex_history_save(*store.lock()); !saved) state.SkipWithError(saved.error().c_str());
    const double save = std::chrono::duration<double>(Clock::now() - saving).count();
    state.SetIterationTime(steer);
    steer_total += steer;
    save_total += save;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["steer_ms"] = steer_total / runs * 1000;
  state.counters["save_ms"] = save_total / runs * 1000;
  state.counters["ratio"] = steer_total / save_total;
}
BENCHMARK(BM_SteerDuringATurn)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StoreSaveAlone(benchmark::State& state) {
  Folder folder;
  const VertexStore store = running_store(folder.root());
  for (auto _ : state) {
    if (auto saved = vertex_history_save(store); !saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_StoreSaveAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
