// The pages of a web search read by the agent: 27 candidates under distinct domains, every page
// served by one loopback site that answers 200 ms after each request (so the limit of ten sites
// read does not stop the reading), read four at a time as web-read proposals of a chat in mode
// Automatic (each read recorded in the agent journal on disk). The reading stops starting batches
// past 23 reads, so 24 pages are read in six batches. Beside it,
// the floor: seven rounds of one 200 ms page each, one after another, through the web reader
// alone (what 27 pages four at a time would cost with no work of ours).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/http/host_map.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_folder.hpp"
#include "vertex/engine_tools/candidate_sources.hpp"
#include "web_read/web_source.hpp"
#include "operation_areas/operation_areas.hpp"

namespace {

using namespace kavro;
using nlohmann::json;

constexpr int kCandidates = 27;
constexpr std::chrono::milliseconds kPageDelay{200};

struct Site {
  Site() {
    peer.route("page", "GET", "/p/.*", [](const peers::ReceivedRequest& request) {
      std::string text = "Página " + request.path + ". ";
      while (text.size() < 4'000) text += "El puerto movió 1,2 millones de contenedores en el trimestre. ";
      auto answer = peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                                "<html><head><title>Puerto</title></head><body><p>" + text +
                                                    "</p></body></html>");
      answer.head_delay = kPageDelay;
      return answer;
    });
    peer.start();
    host_map = std::make_shared<const common::http::HostMap>(
        *common::http::HostMap::make({{"s0.example", peer.base_url()}}));
  }
  peers::ScriptedPeer peer;
  std::shared_ptr<const common::http::HostMap> host_map;
};

Site& site() {
  static Site made;
  return made;
}

void BM_ReadTwentySevenCandidates(benchmark::State& state) {
  std::vector<json> candidates;
  for (int i = 0; i < kCandidates; ++i) {
    candidates.push_back(json{{"domain", "d" + std::to_string(i) + ".example"},
                              {"title", nullptr},
                              {"uri", "https://s0.example/p/" + std::to_string(i)}});
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir storage;
    testing::TempDir workspace;
    auto clock = std::make_shared<flow_control::PinnedClock>(1'760'000'000'000);
    auto runtime = flow_control::agent_journal_restore(storage.path(), clock);
    runtime->operations = kavro::operation_areas::build_operation_registry().value();
    runtime->host_map = site().host_map;
    if (!flow_control::agent_grant_permission(*runtime, "chat-1", std::filesystem::canonical(workspace.path()).string(),
                                              agent::Mode::Automatic)) {
      throw std::runtime_error("grant refused");
    }
    (void)flow_control::mission_ensure_none_active(*runtime, "chat-1");
    std::vector<agent::Operation> observations;
    std::vector<json> progress;
    std::vector<std::jthread> workers;
    state.ResumeTiming();

    auto reading = vertex::read_candidate_sources(
        std::nullopt, runtime, "chat-1", candidates, vertex::silent_channel(), common::make_cancel_flag(), observations,
        progress, [&workers](std::function<void()> job) { workers.emplace_back(std::move(job)); });
    if (!reading) throw std::runtime_error(reading.error());
    pages = reading->pages.size();

    state.PauseTiming();
    workers.clear();
    runtime.reset();
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_ReadTwentySevenCandidates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SevenRoundsOfOneDelayedPage(benchmark::State& state) {
  web_read::WebReadContext context;
  context.host_map = site().host_map;
  std::atomic<bool> clear{false};
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      auto record = web_read::fetch_web_source("https://s0.example/p/" + std::to_string(round), clear, false, context);
      if (!record) throw std::runtime_error(record.error());
    }
  }
}
BENCHMARK(BM_SevenRoundsOfOneDelayedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
