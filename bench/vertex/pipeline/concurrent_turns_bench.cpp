// Five chats streaming at once: five whole turns (entry, preparation, the agent's engine, the
// record and its saves) run side by side, each reading a 2,000-part answer (about 190 KB) from
// the loopback fake of the cloud service and passing every part to its channel (an answer that
// long is delivered as a document, with one more short call for its chat message). Beside it,
// one such turn alone: the five together should take little more than one. And the machine's own
// figure for the same: the five answers read at once from the same fake over plain sockets,
// nothing parsed, beside one read alone.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "common/http/host_map.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/pipeline/turn_entry.hpp"
#include "peers/cloud_fake.hpp"
#include "support/raw_socket.hpp"
#include "support/temp_folder.hpp"
#include "operation_areas/operation_areas.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;
using nlohmann::json;

constexpr int kParts = 2'000;
constexpr std::string_view kMessage = "Explica con detalle la historia de la energía solar";

using Folder = kavro::testing::TempDir;

// The processor time the calling thread has used, in milliseconds.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What one turn gave: the text messages its channel received and the processor time of its
// thread (the turn runs on the caller's thread from its entry to its record).
struct TurnRun {
  std::uint64_t texts = 0;
  double cpu_ms = 0;
};

kavro::peers::ScriptedAnswer long_answer() {
  std::vector<json> events;
  for (int i = 0; i < kParts; ++i) {
    events.push_back(kavro::peers::model_chunk(
        {kavro::peers::text_part("Fragmento " + std::to_string(i) + " de una respuesta larga, con acentos: análisis y versión. ")},
        i + 1 == kParts ? "STOP" : "", i + 1 == kParts ? std::optional<std::uint64_t>(4'000) : std::nullopt));
  }
  return kavro::peers::model_stream(events);
}

struct Fixture {
  Fixture() : fake(configured_identity().principal) {
    vertex = std::make_shared<VertexState>(load_vertex_store(folder.path(), configured_identity()));
    {
      auto store = vertex->lock();
      store->data.consent = true;
      for (int c = 0; c < 5; ++c) {
        kavro::records::Conversation chat;
        chat.id = "c" + std::to_string(c);
        chat.name = "Chat";
        chat.model = "gemini-3.7-flash";
        chat.thinking = "LOW";
        store->data.conversations.push_back(std::move(chat));
      }
    }
    CloudSettings settings;
    settings.host_map = std::make_shared<const kavro::common::http::HostMap>(
        kavro::common::http::HostMap::make(fake.host_map_entries()).value());
    services.cloud = std::make_shared<CloudConnection>(std::move(settings));
    services.vertex = vertex;
    services.agent = kavro::flow_control::agent_journal_restore(folder.path(), nullptr);
    services.agent->operations = kavro::operation_areas::build_operation_registry().value();
    services.access_token = [] { return std::expected<std::string, std::string>("token"); };
  }
  // The long answer goes to a turn's own request; the short message that goes with a delivered
  // document is the fake's default answer.
  void enqueue_answer() {
    fake.peer().enqueue_matching("generate", kavro::peers::body_contains(std::string(kMessage)), long_answer());
  }
  // Empties the chats for the next run.
  void reset() {
    auto store = vertex->lock();
    for (auto& chat : store->data.conversations) chat.messages.clear();
    store->data.activity.clear();
  }
  // One turn of chat `c`.
  TurnRun turn(int c) {
    std::atomic<std::uint64_t> texts{0};
    pipeline::ChatTurnRequest request;
    request.id = "c" + std::to_string(c);
    request.message = std::string(kMessage);
    request.channel = EventChannel([&texts](const json& event) -> EventDelivery {
      if (event.contains("text")) texts.fetch_add(1);
      return {};
    });
    const double cpu_before = thread_cpu_ms();
    auto record = pipeline::run_chat_turn(services, std::move(request));
    return {record ? texts.load() : 0, thread_cpu_ms() - cpu_before};
  }

  Folder folder;
  kavro::peers::CloudFake fake;
  std::shared_ptr<VertexState> vertex;
  pipeline::ChatTurnServices services;
};

// Each run times the five chats, then one chat alone, and the counters compare them side by side:
// on a machine loaded by other programs the share of the processor left to the turns changes from
// one moment to the next, so figures taken at different moments (the benchmark below) do not compare.
// Beside the times, the processor time of a turn's own thread, on average, among the five and alone:
// what KAVRO's work costs, apart from the fake's sending and the machine's scheduling.
void BM_FiveChatsStreamingAtOnce(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture fixture;
  std::uint64_t parts = 0;
  double five_total = 0;
  double one_total = 0;
  double five_cpu_ms = 0;
  double one_cpu_ms = 0;
  for (auto _ : state) {
    fixture.reset();
    for (int c = 0; c < 5; ++c) fixture.enqueue_answer();
    const auto started = Clock::now();
    std::vector<TurnRun> turn_runs(5);
    std::vector<std::thread> turns;
    for (int c = 0; c < 5; ++c) turns.emplace_back([&, c] { turn_runs[c] = fixture.turn(c); });
    for (auto& t : turns) t.join();
    const double five = std::chrono::duration<double>(Clock::now() - started).count();
    fixture.reset();
    fixture.enqueue_answer();
    const auto alone = Clock::now();
    turn_runs.push_back(fixture.turn(0));
    const double one = std::chrono::duration<double>(Clock::now() - alone).count();
    if (std::ranges::any_of(turn_runs, [](const TurnRun& run) { return run.texts < kParts; })) {
      state.SkipWithError("a turn did not stream its whole answer");
      return;
    }
    parts += 5 * kParts;
    state.SetIterationTime(five);
    five_total += five;
    one_total += one;
    for (int c = 0; c < 5; ++c) five_cpu_ms += turn_runs[c].cpu_ms / 5;
    one_cpu_ms += turn_runs[5].cpu_ms;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["parts/s"] = static_cast<double>(parts) / five_total;
  state.counters["five_ms"] = five_total / runs * 1000;
  state.counters["one_ms"] = one_total / runs * 1000;
  state.counters["ratio"] = five_total / one_total;
  state.counters["turn_cpu_five_ms"] = five_cpu_ms / runs;
  state.counters["turn_cpu_one_ms"] = one_cpu_ms / runs;
}
// A fixed count of runs for both: left to the run time, a loaded machine made the five chats' first,
// cold run (threads, connections, the heap's first growth) the figure on its own.
BENCHMARK(BM_FiveChatsStreamingAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// The five answers read at once over plain sockets, then one alone, in each run: what five
// streams side by side cost this machine and the fake that sends them, without a turn.
void BM_FiveSocketReadsAtOnce(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture fixture;
  const std::string body = json{{"contents", {{{"role", "user"}, {"parts", {{{"text", kMessage}}}}}}}}.dump();
  const std::string request = "POST /v1/projects/p/locations/global/publishers/google/models/gemini-3.7-flash:"
                              "streamGenerateContent?alt=sse HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const int port = fixture.fake.peer().port();
  // One answer read over a connection of its own: the bytes received (none when it failed).
  const auto read = [&](std::vector<char>& buffer) { return kavro::bench::raw_socket_read(port, request, buffer).value_or(0); };
  double five_total = 0;
  double one_total = 0;
  for (auto _ : state) {
    for (int c = 0; c < 5; ++c) fixture.enqueue_answer();
    std::vector<std::vector<char>> buffers(6, std::vector<char>(64 * 1024));
    std::vector<std::size_t> received(6);
    const auto started = Clock::now();
    std::vector<std::thread> reads;
    for (int c = 0; c < 5; ++c) reads.emplace_back([&, c] { received[c] = read(buffers[c]); });
    for (auto& t : reads) t.join();
    const double five = std::chrono::duration<double>(Clock::now() - started).count();
    fixture.enqueue_answer();
    const auto alone = Clock::now();
    received[5] = read(buffers[5]);
    const double one = std::chrono::duration<double>(Clock::now() - alone).count();
    // An answer that did not come whole (or came as the fake's short default) fails the run.
    if (received[5] < 100'000 || std::ranges::any_of(received, [&](std::size_t n) { return n != received[5]; })) {
      state.SkipWithError("an answer did not come whole");
      return;
    }
    state.SetIterationTime(five);
    five_total += five;
    one_total += one;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["five_ms"] = five_total / runs * 1000;
  state.counters["one_ms"] = one_total / runs * 1000;
  state.counters["ratio"] = five_total / one_total;
}
BENCHMARK(BM_FiveSocketReadsAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

void BM_OneChatStreaming(benchmark::State& state) {
  Fixture fixture;
  std::uint64_t parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.reset();
    fixture.enqueue_answer();
    state.ResumeTiming();
    const std::uint64_t count = fixture.turn(0).texts;
    if (count < kParts) {
      state.SkipWithError("the turn did not stream its whole answer");
      return;
    }
    parts += count;
  }
  state.counters["parts/s"] = benchmark::Counter(static_cast<double>(parts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneChatStreaming)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

}  // namespace

BENCHMARK_MAIN();
