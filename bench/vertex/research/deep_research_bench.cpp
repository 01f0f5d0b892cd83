// One deep-research run against the loopback fake of the cloud service answering at once: query
// planning, two grounded searches, two pages read (their operations given as the reading step
// would leave them), a designed report of three sections, the figure rewrite, the official count
// and the fact audit, the stored report and the chat message: ten model calls and one count.
// Beside it, the floor: as many plain streamed calls through the same driver, with the same
// answers, so the difference is the time the research spends outside its answers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/wait_clock.hpp"
#include "common/wall_clock.hpp"
#include "flow_control/agent_runtime.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_folder.hpp"
#include "vertex/generation/generation_driver.hpp"
#include "vertex/research/deep_research.hpp"
#include "operation_areas/operation_areas.hpp"

namespace {

using namespace kavro;
using nlohmann::json;

// Must equal the number of answers that answers() returns: script() queues the whole list before
// each iteration, so a smaller count would leave some of them queued for the next one.
constexpr int kModelCalls = 10;

// Each reading is one millisecond after the last, the first being 1,760,000,000,001, so the times
// a run gets do not depend on the machine's clock. The counter is mutable because the reading is
// const, and atomic so that readings from several threads stay distinct.
class CountingWallClock final : public common::WallClock {
 public:
  std::uint64_t unix_time_ms() const override { return ++now_; }

 private:
  mutable std::atomic<std::uint64_t> now_{1'760'000'000'000};
};

// The filler is added whole until the text holds at least 20,000 bytes, so the page may pass that
// by less than one filler. The filler must not be empty, or the loop would not end.
std::string page(std::string opening, std::string filler) {
  std::string text = std::move(opening);
  while (text.size() < 20'000) text += filler;
  return text;
}

// The digest is taken from the very text stored beside it, so the two agree whatever page is
// passed.
agent::Operation completed_read(std::string id, std::string url, const std::string& text) {
  agent::Operation operation;
  operation.id = std::move(id);
  operation.status = records::OperationStatus::COMPLETED;
  operation.proposal.capability = "web_read";
  operation.result = json{{"sha256", common::sha256_hex(text)}, {"substantive_text", true}, {"text", text},
                          {"title", "Página"}, {"url", url}};
  return operation;
}

// The ten answers, in the order the run asks for them.
std::vector<peers::ScriptedAnswer> answers() {
  auto text = [](std::string body) {
    return peers::model_stream({peers::model_chunk({peers::text_part(std::move(body))}, "STOP", 100)});
  };
  // A search's answer: a short text and one grounding chunk, whose address is the one the matching
  // read operation carries in run().
  auto grounded = [](std::string uri, std::string domain) {
    return peers::model_stream({peers::model_chunk({peers::text_part("Candidatos.")}, "STOP", 100,
                                                   {peers::grounding_chunk(uri, domain, "Guía")})});
  };
  // The 40% and the 2 litres per hour both stand in the openings of the two pages, so these
  // figures have a source behind them.
  std::string section;
  while (section.size() < 4'000) section += "El goteo ahorra un 40% de agua en balcones con goteros de 2 litros por hora. ";
  // The answers depend on each other: two query lines for two grounded answers, and three headings
  // for three sections. The 75% in the second section is in neither page, and the eighth answer
  // replaces that sentence; its "old" text must match the section's letter for letter.
  return {text("riego por goteo en balcones\nnormas de goteros"),
          grounded("https://riego.example/guia", "riego.example"),
          grounded("https://goteros.example/manual", "goteros.example"),
          text(R"({"title":"Riego","sections":[{"heading":"Cuánto ahorra"},{"heading":"Qué comprar"},{"heading":"Cómo montarlo"}]})"),
          text("## Cuánto ahorra\n" + section),
          text("## Qué comprar\n" + section + " Un 75% lo olvida."),
          text("## Cómo montarlo\n" + section),
          text(R"([{"old":"Un 75% lo olvida.","new":"Muchos lo olvidan."}])"),
          text(R"({"issues": []})"),
          text(std::string(400, 'm'))};
}

// The order of the members matters: storage_root is made from folder, so folder comes first, and
// the fake, declared before the connection, is destroyed after it. The pages are built once here,
// outside the timing.
struct ResearchBench {
  peers::CloudFake fake{"ana@example.com"};
  kavro::testing::TempDir folder;
  std::filesystem::path storage_root = folder.path() / "private-r8";
  std::shared_ptr<vertex::CloudConnection> cloud;
  std::shared_ptr<CountingWallClock> wall_clock = std::make_shared<CountingWallClock>();
  std::shared_ptr<flow_control::AgentRuntime> runtime;
  common::SteadyWaitClock wait_clock;
  std::atomic<bool> stop{false};
  const std::string page_a = page("El goteo ahorra un 40% de agua. ", "Guía de riego con datos de consumo. ");
  const std::string page_b = page("Goteros de 2 litros por hora. ", "Manual de goteros con caudales. ");

  ResearchBench() {
    std::filesystem::create_directory(storage_root);
    vertex::CloudSettings settings;
    // The fake's own entries tell the connection where to find the service's hosts, so the calls
    // go to the loopback; value() stops the benchmark with an exception if the map cannot be made.
    settings.host_map =
        std::make_shared<common::http::HostMap>(common::http::HostMap::make(fake.host_map_entries()).value());
    cloud = std::make_shared<vertex::CloudConnection>(std::move(settings));
    runtime = flow_control::agent_journal_restore(storage_root, wall_clock);
    runtime->operations = kavro::operation_areas::build_operation_registry().value();
  }

  // A run uses up the queue, so this is called again before each one. Only the model's answers are
  // queued here, not the official count.
  void script() {
    for (auto& answer : answers()) fake.peer().enqueue("generate", std::move(answer));
  }

  // The plan, operations, progress, ledger, grounding and token count start empty on each run, and
  // the context only points at them, so they must outlive the call below. The runtime, the storage
  // folder and the conversation's id are shared by all the runs.
  vertex::research::DeepResearchOutcome run() {
    vertex::TurnPlanState plan;
    std::vector<agent::Operation> operations;
    std::vector<json> progress;
    std::vector<json> ledger;
    json grounding = json::array();
    std::uint64_t tokens = 0;
    vertex::research::DeepResearchContext context;
    context.access = {cloud.get(), &wait_clock, "tok", "gemini-3.7-flash", &stop};
    context.wall_clock = wall_clock;
    context.request = "Investigación profunda: riego por goteo en balcones";
    context.conversation_id = "chat-bench";
    context.storage_root = storage_root;
    context.runtime = runtime;
    context.plan = &plan;
    context.operations = &operations;
    context.public_progress = &progress;
    context.inference_ledger = &ledger;
    context.grounding = &grounding;
    context.turn_total_tokens = &tokens;
    // Stands in for the reading step: it ignores the candidates and adds two finished reads to the
    // same vector that context.operations points to. No page is fetched, but copying and digesting
    // the two texts falls inside the timed run.
    context.read_candidates = [&](const std::vector<json>&) -> std::expected<vertex::research::PagesRead, std::string> {
      operations.push_back(completed_read("op-1", "https://riego.example/guia", page_a));
      operations.push_back(completed_read("op-2", "https://goteros.example/manual", page_b));
      return vertex::research::PagesRead{{{{"domain", "riego.example"}, {"url", "https://riego.example/guia"}},
                                          {{"domain", "goteros.example"}, {"url", "https://goteros.example/manual"}}},
                                         0};
    };
    return vertex::research::run_deep_research(context);
  }
};

void BM_DeepResearchRun(benchmark::State& state) {
  ResearchBench bench;
  for (auto _ : state) {
    // Building the answers' texts and queueing them is kept out of the figure.
    state.PauseTiming();
    bench.script();
    state.ResumeTiming();
    const auto outcome = bench.run();
    if (outcome.kind != vertex::research::DeepResearchOutcome::Kind::Done) state.SkipWithError(outcome.error.c_str());
  }
}
// Without UseRealTime the library chooses the number of iterations from the main thread's
// processor time; waits for the loopback show only in the wall time.
BENCHMARK(BM_DeepResearchRun)->Unit(benchmark::kMillisecond);

// The same ten answers asked for by ten plain streamed calls.
void BM_SameAnswersAsPlainCalls(benchmark::State& state) {
  // The same fixture as the research run, so both go through the same kind of connection to the
  // same fake; its runtime and pages are not used here.
  ResearchBench bench;
  // One short user message is enough, since the answers come from the queue in order and not from
  // what is asked.
  const json contents = json::array({{{"parts", {{{"text", "hola"}}}}, {"role", "user"}}});
  vertex::GenerationCall call;
  call.access_token = "tok";
  call.model = "gemini-3.7-flash";
  call.thinking_level = "LOW";
  call.stop_flag = &bench.stop;
  call.events = vertex::silent_channel();
  for (auto _ : state) {
    state.PauseTiming();
    bench.script();
    state.ResumeTiming();
    // Ten calls one after the other empty the queue that script() has just filled.
    for (int i = 0; i < kModelCalls; ++i) {
      auto answer = vertex::stream_generate(*bench.cloud, bench.wait_clock, contents, call);
      if (!answer) state.SkipWithError(answer.error().c_str());
      benchmark::DoNotOptimize(answer);
    }
  }
}
BENCHMARK(BM_SameAnswersAsPlainCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
