// One scripted agent turn of 70 rounds against the loopback fake of the cloud service: each
// round the model writes about 2 KB of text and one function call, the engine recounts the
// growing context, takes in the answer, dispatches the call and answers it; the 70th round ends
// the turn at its round limit. The engine thread's CPU time per round (HTTP client, stream
// reading and the engine's own work; the fake server runs on other threads), against reading
// the same 70 answers' bytes with the stream reader alone (no HTTP, no engine). The peak memory
// of one whole turn, fake server included, is measured in a child process.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "flow_control/agent_runtime.hpp"
#include "common/wall_clock.hpp"
#include "vertex/engine/agent_turn.hpp"
#include "vertex/generation/stream_reader.hpp"
#include "peers/cloud_fake.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_folder.hpp"
#include "operation_areas/operation_areas.hpp"

#include <filesystem>
#include <stdlib.h>

namespace {

using namespace kavro;
using nlohmann::json;

constexpr int kRounds = 70;

std::string round_text(int round) {
  std::string text = "Ronda " + std::to_string(round) + ": ";
  while (text.size() < 2'000) {
    text += "reviso los resultados observados, comparo las cifras por región (análisis, versión) y anoto lo pendiente. ";
  }
  return text;
}

// The answer of one round: two text events, then a function call with the finish reason and usage.
std::vector<std::string> round_events(int round) {
  const std::string text = round_text(round);
  const std::size_t half = text.size() / 2;
  json call{{"candidates",
             {{{"content",
                {{"role", "model"},
                 {"parts", {{{"functionCall", {{"name", "kavro_consulta"}, {"args", {{"paso", round}}}}}}}}}},
               {"finishReason", "STOP"}}}},
            {"usageMetadata", {{"totalTokenCount", 900}}}};
  return {peers::sse_event(peers::text_event({text.substr(0, half)})),
          peers::sse_event(peers::text_event({text.substr(half)})), peers::sse_event(call)};
}

const std::vector<std::vector<std::string>>& all_rounds() {
  static const auto rounds = [] {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < kRounds; ++i) out.push_back(round_events(i));
    return out;
  }();
  return rounds;
}

std::size_t round_bytes() {
  std::size_t total = 0;
  for (const auto& round : all_rounds()) {
    for (const auto& event : round) total += event.size();
  }
  return total;
}

using PrivateFolder = kavro::testing::TempDir;

// The fake, a cloud connection mapped to it and an agent runtime in a private folder.
struct TurnBench {
  peers::CloudFake fake{"ana@example.com"};
  PrivateFolder folder;
  std::shared_ptr<vertex::CloudConnection> cloud;
  std::shared_ptr<flow_control::AgentRuntime> runtime;

  TurnBench() {
    vertex::CloudSettings settings;
    settings.host_map =
        std::make_shared<common::http::HostMap>(common::http::HostMap::make(fake.host_map_entries()).value());
    cloud = std::make_shared<vertex::CloudConnection>(std::move(settings));
    runtime = flow_control::agent_journal_restore(folder.path(), std::make_shared<common::SystemWallClock>());
    runtime->operations = kavro::operation_areas::build_operation_registry().value();
  }

  void script() {
    for (const auto& round : all_rounds()) fake.peer().enqueue("generate", peers::sse_stream(round));
  }

  vertex::TurnResult run() {
    vertex::TurnInputs inputs;
    inputs.contents = json::array({json{{"role", "user"}, {"parts", {{{"text", "Revisa el proyecto paso a paso"}}}}}});
    inputs.access_token = "tok";
    inputs.model = "gemini-3.7-flash";
    inputs.thinking_level = "LOW";
    inputs.agent_runtime = runtime;
    inputs.conversation_id = "chat-bench";
    inputs.user_message = vertex::intent::prepare_message("Revisa el proyecto paso a paso");
    inputs.cloud = cloud;
    return vertex::run_agent_turn(inputs);
  }
};

void BM_SeventyRoundTurn(benchmark::State& state) {
  TurnBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.fake.peer().clear_received();
    bench.script();
    state.ResumeTiming();
    auto result = bench.run();
    if (!result || (*result)["reason"] != "TURN_LIMIT") state.SkipWithError("the turn did not reach its round limit");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_bytes()));
  state.counters["peak_mib_per_turn"] = kavro::bench::peak_mib([] {
    TurnBench child;
    child.script();
    (void)child.run();
  });
}

// The same 70 answers read by the stream reader alone, with a sink that takes every text part.
void BM_SameRoundsParsedAlone(benchmark::State& state) {
  std::size_t texts = 0;
  const vertex::GenerationSink sink = [&texts](const json&) { ++texts; };
  for (auto _ : state) {
    for (const auto& round : all_rounds()) {
      vertex::StreamReader reader("gemini-3.7-flash", "LOW", sink);
      for (const auto& event : round) {
        if (auto error = reader.add_chunk(event)) state.SkipWithError(error->text.c_str());
      }
      auto result = vertex::whole_answer(reader.finish());
      if (!result) state.SkipWithError(result.error().text.c_str());
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_bytes()));
}

BENCHMARK(BM_SeventyRoundTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameRoundsParsedAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
