// Reading provider answers through the provider client from a loopback fake: answers of the
// largest size kept (32 KiB of text) streamed as many small deltas, as OpenAI-compatible
// server-sent events and as the local model server's NDJSON lines, with every piece checked and
// passed on, back to back until at least 32 MiB were read; against reading the same bytes from a
// plain socket without parsing them (the limit), and against Node reading the same answers with
// the eventsource-parser npm package and JSON.parse once it has warmed up, the two timed turn
// about in the same run.
//
// Where the time went (perf): nlohmann-json's parse of every streamed object, its lexer copying
// each byte into its token buffer before the tree was built (two fifths of the reading thread),
// and the secret check after every piece: ten memmem calls over a window of about a hundred
// bytes, each costing more to set up than the window takes to read (a sixth). Now each object is
// read with the records' pull reader keeping only the members the dialect rules read (the rules
// themselves unchanged, on that smaller value), and a short text is searched for all markers in
// one pass. Then (perf again: a third of the time in waits, most of the rest the small value
// built and freed per object): the calls share one client and its kept-alive connection, an
// OpenAI-compatible object is read straight from its text without a value, and the secret check
// lowers each window, from the 20th character before the new piece, into one kept buffer. What
// is left: the marker search and the pull reading of each object, and waits for the fake's
// thread when the machine is loaded.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "common/http/host_map.hpp"
#include "gateway/adapters/provider_client.hpp"
#include "peers/provider_fakes.hpp"
#include "support/paired_runs.hpp"
#include "support/raw_socket.hpp"

namespace {

using namespace kavro;
using nlohmann::json;

constexpr char kModel[] = "openai/gpt-oss-20b";
constexpr std::size_t kDelta = 24;  // bytes of text per event, as providers stream them
constexpr std::size_t kPiece = 16 * 1024;
constexpr std::size_t kRunBytes = 32 * 1024 * 1024;  // read per run, as answers back to back

std::vector<std::string> deltas() {
  const std::string sentence = "El análisis muestra que la demanda creció un 12 % en el trimestre. ";
  std::string text;
  while (text.size() + sentence.size() < gateway::kStreamAnswerLimit) text += sentence;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min(kDelta, text.size() - at);
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;  // whole characters
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

// The answer's bytes in HTTP chunks of 16 KiB.
peers::ScriptedAnswer rechunked(peers::ScriptedAnswer answer) {
  std::string body;
  for (const auto& step : answer.body) body += step.bytes;
  answer.body.clear();
  for (std::size_t at = 0; at < body.size(); at += kPiece) answer.body.push_back({.bytes = body.substr(at, kPiece)});
  return answer;
}

std::size_t body_size(const peers::ScriptedAnswer& answer) {
  std::size_t n = 0;
  for (const auto& step : answer.body) n += step.bytes.size();
  return n;
}

// How many answers a run reads: enough for kRunBytes.
std::size_t answers_per_run(const peers::ScriptedAnswer& answer) {
  const std::size_t size = body_size(answer);
  return (kRunBytes + size - 1) / size;
}

struct Fixture {
  explicit Fixture(gateway::Provider provider)
      : provider(provider),
        answer(rechunked(provider == gateway::Provider::ollama ? peers::ollama_stream(kModel, deltas())
                                                               : peers::openai_stream(kModel, deltas()))),
        fake(provider == gateway::Provider::ollama ? peers::ProviderDialect::ollama
                                                   : peers::ProviderDialect::openai_compatible,
             provider == gateway::Provider::ollama ? "" : "/openai/v1", {kModel}) {
    auto map = common::http::HostMap::make(
        {{provider == gateway::Provider::ollama ? "127.0.0.1:11434" : "api.groq.com", fake.base_url()}});
    // One client for every call, as the application keeps it.
    endpoints = gateway::shared_provider_endpoints(std::make_shared<const common::http::HostMap>(std::move(*map)));
  }
  gateway::Provider provider;
  peers::ScriptedAnswer answer;
  peers::ProviderFake fake;
  gateway::ProviderEndpoints endpoints;
};

void BM_ProviderStream(benchmark::State& state, gateway::Provider provider) {
  Fixture f(provider);
  const std::vector<gateway::ChatMessage> messages = {{"user", "Hola"}};
  std::size_t pieces = 0;
  const std::size_t answers = answers_per_run(f.answer);
  const std::string key = "gsk_bench_key_1234";
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < answers; ++i) f.fake.peer().enqueue("chat", f.answer);
    state.ResumeTiming();
    for (std::size_t i = 0; i < answers; ++i) {
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      auto reply = gateway::prepare_adapter(provider, kModel, key, messages, cancel,
                                            [&pieces](std::string_view) { ++pieces; }, f.endpoints);
      if (!reply) {
        state.SkipWithError(gateway::failure_text(reply.error()).c_str());
        return;
      }
    }
  }
  const auto streams = static_cast<double>(state.iterations() * answers);
  state.SetBytesProcessed(static_cast<std::int64_t>(streams * static_cast<double>(body_size(f.answer))));
  state.counters["answers"] = static_cast<double>(answers);
  state.counters["answer_bytes"] = static_cast<double>(body_size(f.answer));
  state.counters["deltas_per_answer"] = static_cast<double>(pieces) / streams;
}

// The same answers read from a socket as raw bytes, without parsing anything.
void BM_RawSocketFloor(benchmark::State& state, gateway::Provider provider) {
  Fixture f(provider);
  const std::string path = provider == gateway::Provider::ollama ? "/api/chat" : "/openai/v1/chat/completions";
  const std::string body = json{{"model", kModel}}.dump();
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::vector<char> buffer(64 * 1024);
  const int port = f.fake.peer().port();
  const std::size_t answers = answers_per_run(f.answer);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < answers; ++i) f.fake.peer().enqueue("chat", f.answer);
    state.ResumeTiming();
    for (std::size_t i = 0; i < answers; ++i) {
      const auto received = bench::raw_socket_read(port, request, buffer);
      if (!received) state.SkipWithError("connect failed");
      else if (*received < body_size(f.answer)) state.SkipWithError("short answer");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answers * body_size(f.answer)));
}

// Node reading the fake's answers with eventsource-parser (bench/gateway/node/read_sse.mjs): it
// warms up on one pass, then reads one timed pass for every line it is sent, answering with its
// own measure of that pass, so neither Node's start nor its compiler's warm-up is counted.
class NodeReader {
 public:
  NodeReader(const std::filesystem::path& script, int port, std::size_t answers) {
    int to_node[2];
    int from_node[2];
    if (::pipe2(to_node, O_CLOEXEC) != 0) return;
    if (::pipe2(from_node, O_CLOEXEC) != 0) {
      ::close(to_node[0]);
      ::close(to_node[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_node[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_node[1], STDOUT_FILENO);
    const std::string port_text = std::to_string(port);
    const std::string count_text = std::to_string(answers);
    std::string node = "node";
    std::string script_text = script.string();
    char* argv[] = {node.data(), script_text.data(), const_cast<char*>(port_text.c_str()),
                    const_cast<char*>(count_text.c_str()), nullptr};
    const bool spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_node[0]);
    ::close(from_node[1]);
    if (!spawned) {
      pid_ = -1;
      ::close(to_node[1]);
      ::close(from_node[0]);
      return;
    }
    input_ = to_node[1];
    output_ = ::fdopen(from_node[0], "r");
    ready_ = line() == "ready";
  }
  ~NodeReader() {
    if (input_ >= 0) ::close(input_);  // Node ends at the end of its input
    if (output_ != nullptr) std::fclose(output_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  bool ready() const { return ready_; }

  // One timed pass: Node's seconds and the bytes it read, or nothing when it failed.
  std::optional<std::pair<double, double>> read_pass() {
    if (!ready_ || ::write(input_, "go\n", 3) != 3) return std::nullopt;
    json result = json::parse(line(), nullptr, false);
    if (!result.is_object() || !result["seconds"].is_number() || !result["bytes"].is_number()) return std::nullopt;
    return std::pair{result["seconds"].get<double>(), result["bytes"].get<double>()};
  }

 private:
  std::string line() {
    std::string out;
    char buffer[256];
    while (output_ != nullptr && std::fgets(buffer, sizeof buffer, output_) != nullptr) {
      out += buffer;
      if (out.ends_with('\n')) {
        out.pop_back();
        break;
      }
    }
    return out;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
  bool ready_ = false;
};

// KAVRO and Node read the same run of answers from the same fake turn about, one pair of passes
// per iteration (bench::PairedRuns): KAVRO's time over Node's, below 1 where KAVRO is faster.
void BM_ProviderStreamBesideNode(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path folder = std::filesystem::path(KAVRO_SOURCE_DIR) / "bench/gateway/node";
  if (!std::filesystem::exists(folder / "node_modules/eventsource-parser")) {
    state.SkipWithError("eventsource-parser is not installed: npm ci in bench/gateway/node");
    return;
  }
  Fixture f(gateway::Provider::groq);
  const std::vector<gateway::ChatMessage> messages = {{"user", "Hola"}};
  const std::size_t answers = answers_per_run(f.answer);
  const auto run_bytes = static_cast<double>(answers * body_size(f.answer));
  const std::string key = "gsk_bench_key_1234";
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < answers; ++i) f.fake.peer().enqueue("chat", f.answer);  // Node's warm-up
  NodeReader node(folder / "read_sse.mjs", f.fake.peer().port(), answers);
  if (!node.ready()) {
    state.SkipWithError("node failed to start");
    return;
  }
  auto kavro_pass = [&]() -> std::optional<double> {
    for (std::size_t i = 0; i < answers; ++i) f.fake.peer().enqueue("chat", f.answer);
    const auto started = Clock::now();
    for (std::size_t i = 0; i < answers; ++i) {
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      auto reply = gateway::prepare_adapter(gateway::Provider::groq, kModel, key, messages, cancel,
                                            [&pieces](std::string_view) { ++pieces; }, f.endpoints);
      if (!reply) return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  auto node_pass = [&]() -> std::optional<double> {
    for (std::size_t i = 0; i < answers; ++i) f.fake.peer().enqueue("chat", f.answer);
    const auto pass = node.read_pass();
    if (!pass || pass->second != run_bytes) return std::nullopt;
    return pass->first;
  };
  bench::PairedRuns pairs;
  for (auto _ : state) {
    const auto ours = pairs.time_pair(kavro_pass, node_pass);
    if (!ours) {
      state.SkipWithError(ours.error() == bench::PairSide::Ours ? "a KAVRO call failed" : "node failed or read other bytes");
      return;
    }
    state.SetIterationTime(*ours);
  }
  pairs.report(state, "kavro", "node");
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * run_bytes));
  state.counters["deltas_per_answer"] = static_cast<double>(pieces) / (static_cast<double>(state.iterations() * answers));
}

BENCHMARK_CAPTURE(BM_ProviderStream, sse, gateway::Provider::groq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawSocketFloor, sse, gateway::Provider::groq)->Unit(benchmark::kMillisecond)->UseRealTime();
// Seven pairs: an odd count, so that one pair is the median.
BENCHMARK(BM_ProviderStreamBesideNode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_CAPTURE(BM_ProviderStream, ndjson, gateway::Provider::ollama)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawSocketFloor, ndjson, gateway::Provider::ollama)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
