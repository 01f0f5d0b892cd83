// The governance state's two hot paths against their floors.
//
// Route selection as the generate command runs it: the candidates and connections gathered
// from a state that holds the built-in catalogue, two local models, 2,000 traces and 1,000
// evaluations, then the fourteen gates, costs and scores of every model under a policy that
// allows every provider. Reported as decisions per second.
//
// Saving a state of 8 MiB (the file's limit): the whole record turned into sorted-key JSON,
// with its non-retained conversations left out, and written through the atomic write, against
// writing and syncing the same bytes once. The saved text is checked once against the record's
// value written whole, before the timing.
//
// Where the save's time went (perf record -g on this binary): 61% of its processor time turned
// the record into text. Half of that was the writer looking at the conversations' and notes'
// texts one byte at a time; the rest built each trace, note, evaluation and policy into a JSON
// value (a node and a heap text per member), wrote that value and freed it again. 24% was the
// atomic write, nearly all of it the kernel copying the bytes into the page cache; the wall
// time beyond the processor's is the two syncs. Now the writer passes over plain stretches
// eight bytes at a time and copies them whole, and records are written straight from their
// fields in their value's member order. Left above the floor: the copy of the texts into the
// file's text (with the page faults of a fresh 8 MiB buffer), about a third of the processor
// time; the old file's pages freed at the rename (the floor frees them when it truncates); and
// the folder's sync after the rename, a second journal commit that the floor does not make.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common/state_file.hpp"
#include "gateway/router/route_selection.hpp"
#include "gateway/state/gateway_state.hpp"
#include "gateway/state/traces.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace kavro::gateway;

class PinnedClock final : public kavro::common::WallClock {
 public:
  std::uint64_t unix_time_ms() const override { return 1'792'454'400'000; }
};

using Folder = kavro::testing::TempDir;

Model local_model(std::string id) {
  Model model;
  model.provider = Provider::ollama;
  model.model_id = std::move(id);
  model.region = "LOCAL";
  model.context_window = 32'768;
  model.input_modalities = {"text"};
  model.metadata_status = kavro::records::ModelMetadataStatusText::from_text("LOCAL_SERVER_METADATA");
  return model;
}

Policy open_policy() {
  Policy policy;
  policy.workspace = "ws1";
  policy.version = 2;
  policy.privacy = Privacy::PUBLIC;
  policy.allowed_providers = {Provider::qwen, Provider::gemini, Provider::groq, Provider::deepseek,
                              Provider::ollama, Provider::openai, Provider::anthropic};
  policy.allowed_regions = {"SG", "PROVIDER_MANAGED", "LOCAL"};
  policy.budget_micro_usd = 100'000'000;
  policy.retain = true;
  return policy;
}

GatewayState routing_state(const Folder& folder) {
  GatewayState state = gateway_state_load(folder.path(), std::make_shared<PinnedClock>()).value();
  state.models.push_back(local_model("qwen2.5:7b"));
  state.models.push_back(local_model("llama3.2:3b"));
  for (Provider provider : {Provider::qwen, Provider::gemini, Provider::groq, Provider::deepseek, Provider::ollama}) {
    auto& listed = state.connections[provider];
    for (const auto& model : state.models) {
      if (model.provider == provider) listed.push_back(model.model_id);
    }
  }
  state.persisted.policies["ws1"] = open_policy();
  const RouteDecision route{Provider::qwen, "qwen3.7-flash", Task::CODE, 2, "r4-2026-10-19.1", std::string(64, 'a'),
                            158, 70, std::string(kRouteReason)};
  for (int i = 0; i < 2'000; ++i) {
    gateway_trace_record(state, {.workspace = "ws1", .request_id = "r" + std::to_string(i), .event = "RESULT",
                                 .status = TraceStatus::GENERATED_UNVERIFIED, .route = &route});
  }
  const char* models[] = {"qwen3.7-flash", "openai/gpt-oss-20b", "qwen2.5:7b", "gemini-3.8-flash"};
  for (int i = 0; i < 1'000; ++i) {
    state.persisted.evaluations.push_back({static_cast<std::uint64_t>(i + 1), i % 3 ? "ws1" : "ws2", models[i % 4],
                                           i % 2 ? Task::CODE : Task::CONVERSATION,
                                           static_cast<std::uint8_t>(1 + i % 5), "USER_EXPLICIT", true});
  }
  return state;
}

void BM_SelectRoute(benchmark::State& bench) {
  Folder folder;
  const GatewayState state = routing_state(folder);
  Request request;
  request.workspace = "ws1";
  request.session = "s1";
  request.request_id = "r-new";
  request.message = "Revisa este código y dime por qué falla la función de ordenación cuando la lista está vacía.";
  request.mode = std::string(kModeAutomatic);
  request.kind = std::string(kKindSimpleAnswer);
  const Policy policy = state.persisted.policies.at("ws1");
  std::int64_t decided = 0;
  for (auto _ : bench) {
    std::vector<Provider> connected;
    for (const auto& [provider, ids] : state.connections) connected.push_back(provider);
    std::vector<RouteCandidate> candidates;
    candidates.reserve(state.models.size());
    for (const auto& model : state.models) {
      const auto listed = state.connections.find(model.provider);
      candidates.push_back({&model, listed != state.connections.end() &&
                                        std::find(listed->second.begin(), listed->second.end(), model.model_id) !=
                                            listed->second.end()});
    }
    RouteSelectionInputs inputs;
    inputs.candidates = candidates;
    inputs.connected = connected;
    inputs.policy = &policy;
    inputs.request = &request;
    inputs.input_bytes = 1'200;
    inputs.evaluations = state.persisted.evaluations;
    inputs.now = state.clock->unix_time_seconds();
    auto route = select_route(inputs);
    benchmark::DoNotOptimize(route);
    decided += route.has_value();
  }
  bench.SetItemsProcessed(decided);
  bench.counters["candidates"] = static_cast<double>(state.models.size());
}
BENCHMARK(BM_SelectRoute)->Unit(benchmark::kMicrosecond);

// A record of just under 8 MiB: 2,000 traces, 500 notes of 2,000 bytes, 1,000 evaluations and
// 40-message conversations in retained workspaces, plus conversations that are not written.
GatewayState full_state(const Folder& folder) {
  GatewayState state = routing_state(folder);
  for (int i = 0; i < 500; ++i) {
    state.persisted.notes.push_back({state.persisted.sequence + 1 + i, "ws1", std::string(2'000, 'n'), 1, "x"});
  }
  state.persisted.policies["drop"] = open_policy();
  state.persisted.policies["drop"].workspace = "drop";
  state.persisted.policies["drop"].retain = false;
  // Each retained conversation adds its key and its compact text to the file; conversations
  // are added until the file would pass the limit less 64 KiB.
  std::vector<ChatMessage> messages;
  for (int m = 0; m < 40; ++m) messages.push_back({m % 2 ? "assistant" : "user", std::string(1'000, 'c')});
  nlohmann::json conversation = nlohmann::json::array();
  for (const auto& message : messages) conversation.push_back(chat_message_write_json(message));
  const std::size_t conversation_bytes = conversation.dump().size();
  (void)gateway_state_save(state);
  std::size_t size = std::filesystem::file_size(folder.path() / kStateFileName);
  const std::size_t target = kStateFileLimit - 64 * 1024;
  for (int session = 0;; ++session) {
    const std::string key = "ws1:s" + std::to_string(session);
    const std::size_t added = key.size() + 3 + conversation_bytes + 1;
    if (size + added > target) break;
    size += added;
    state.persisted.history[key] = messages;
    state.persisted.history["drop:s" + std::to_string(session)] = messages;
  }
  return state;
}

// The slow path the file's text must equal: the value of the whole record with the conversations
// of non-retaining workspaces left out, written by the records' value writer.
std::string value_form_text(const Persisted& persisted) {
  Persisted kept = persisted;
  std::erase_if(kept.history, [&](const auto& entry) {
    const auto policy = kept.policies.find(entry.first.substr(0, entry.first.find(':')));
    return policy == kept.policies.end() || !policy->second.retain;
  });
  std::string out;
  (void)kavro::records::write_json_value(kavro::records::to_json_value(kept).value(), out);
  return out;
}

std::string file_text(const Folder& folder) {
  std::ifstream in(folder.path() / kStateFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_SaveState8MiB(benchmark::State& bench) {
  Folder folder;
  const GatewayState state = full_state(folder);
  if (auto saved = gateway_state_save(state); !saved || file_text(folder) != value_form_text(state.persisted)) {
    bench.SkipWithError("the saved text differs from the record's value form");
    return;
  }
  for (auto _ : bench) {
    auto saved = gateway_state_save(state);
    if (!saved) bench.SkipWithError(failure_text(saved.error()).c_str());
  }
  const auto size = std::filesystem::file_size(folder.path() / kStateFileName);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * size));
  bench.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveState8MiB)->Unit(benchmark::kMillisecond);

std::string saved_bytes(Folder& folder) {
  const GatewayState state = full_state(folder);
  (void)gateway_state_save(state);
  std::string bytes(std::filesystem::file_size(folder.path() / kStateFileName), '\0');
  const int fd = ::open((folder.path() / kStateFileName).c_str(), O_RDONLY | O_CLOEXEC);
  const auto got = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// The floor: the same bytes written once into one file and synced.
void BM_WriteAndSyncOnce8MiB(benchmark::State& bench) {
  Folder folder;
  const std::string bytes = saved_bytes(folder);
  const auto path = folder.path() / "plain.json";
  for (auto _ : bench) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::fsync(fd);
    ::close(fd);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteAndSyncOnce8MiB)->Unit(benchmark::kMillisecond);

// Between the two: the atomic write alone (pending file, sync, rename, folder sync).
void BM_AtomicWriteOnly8MiB(benchmark::State& bench) {
  Folder folder;
  const std::string bytes = saved_bytes(folder);
  for (auto _ : bench) {
    auto written = kavro::common::write_state_file_atomically(folder.path(), "copy.json", bytes);
    if (!written) bench.SkipWithError(std::string(kavro::common::state_file_error_code(written.error())).c_str());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes.size()));
}
BENCHMARK(BM_AtomicWriteOnly8MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
