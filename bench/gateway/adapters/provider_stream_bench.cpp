// Reading provider answers through the provider client from a loopback fake: answers of the
// largest size kept (32 KiB of text) streamed as many small deltas, as OpenAI-compatible
// server-sent events and as the local model server's NDJSON lines, with every piece checked and
// passed on, back to back until at least 32 MiB were read; against reading the same bytes from a
// plain socket without parsing them (the limit), and against Node reading the same answers with
// the eventsource-parser npm package and JSON.parse once it has warmed up.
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

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>

#include "common/http/host_map.hpp"
#include "gateway/adapters/provider_client.hpp"
#include "peers/provider_fakes.hpp"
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
        state.SkipWithError(reply.error().c_str());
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

// Node with eventsource-parser reading the run's answers twice, the first time to warm up; the
// time is Node's own measure of its second pass, so neither Node's start nor its compiler's
// warm-up is counted.
void BM_NodeEventsourceParser(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::path(KAVRO_SOURCE_DIR) / "bench/gateway/node";
  if (!std::filesystem::exists(folder / "node_modules/eventsource-parser")) {
    state.SkipWithError("eventsource-parser is not installed: npm ci in bench/gateway/node");
    return;
  }
  Fixture f(gateway::Provider::groq);
  const std::size_t answers = answers_per_run(f.answer);
  for (auto _ : state) {
    for (std::size_t i = 0; i < 2 * answers; ++i) f.fake.peer().enqueue("chat", f.answer);
    const std::string command = "node " + (folder / "read_sse.mjs").string() + " " +
                                std::to_string(f.fake.peer().port()) + " " + std::to_string(answers);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (!pipe || ::pclose(pipe) != 0) {
      state.SkipWithError("node failed");
      return;
    }
    json result = json::parse(out, nullptr, false);
    if (!result.is_object()) {
      state.SkipWithError("node answered no figure");
      return;
    }
    if (result["bytes"].get<double>() != static_cast<double>(answers * body_size(f.answer))) {
      state.SkipWithError("node read other bytes");
      return;
    }
    state.SetIterationTime(result["seconds"].get<double>());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answers * body_size(f.answer)));
}

BENCHMARK_CAPTURE(BM_ProviderStream, sse, gateway::Provider::groq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawSocketFloor, sse, gateway::Provider::groq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodeEventsourceParser)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK_CAPTURE(BM_ProviderStream, ndjson, gateway::Provider::ollama)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawSocketFloor, ndjson, gateway::Provider::ollama)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
