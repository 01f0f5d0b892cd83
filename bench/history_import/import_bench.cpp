// Importing a generated ChatGPT-shaped export of 2,000 conversations and 100,000 messages (about
// 60 MB) into an empty store, against simdjson parsing the same file (the floor). Each figure
// carries the peak memory one run added to the process.
#include "support/peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vertex/chat_import/history_import_run.hpp"
#include "vertex/store/store_file.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An import counts as complete only when it reports exactly this many conversations; 2,000 chats
// of 50 messages make the 100,000.
constexpr int kChats = 2000;
constexpr int kMessagesPerChat = 50;

const kavro::vertex::ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

// One conversation: a chain of `kMessagesPerChat` messages of about 500 bytes, every tenth person
// message answered twice (a branch).
json conversation(int index) {
  json mapping = json::object();
  mapping["root"] = json{{"id", "root"}, {"message", nullptr}, {"parent", nullptr}, {"children", {"m0"}}};
  std::string previous = "root";
  const std::string text(440, 'x');
  for (int m = 0; m < kMessagesPerChat; ++m) {
    const std::string id = "m" + std::to_string(m);
    // Even numbers are the person's, so with 50 messages a chat ends on the assistant's m49.
    const bool person = m % 2 == 0;
    json children = json::array();
    // The last message gets an empty list: a link to m50 would name a node the mapping does not
    // hold.
    if (m + 1 < kMessagesPerChat) children.push_back("m" + std::to_string(m + 1));
    mapping[id] = json{{"id", id},
                       {"parent", previous},
                       {"children", children},
                       {"message",
                        {{"id", id},
                         {"author", {{"role", person ? "user" : "assistant"}, {"name", nullptr}, {"metadata", json::object()}}},
                         {"create_time", 1700000000.0 + index * 1000 + m},
                         {"content", {{"content_type", "text"}, {"parts", {"Mensaje " + std::to_string(m) + " " + text}}}},
                         {"metadata", {{"model_slug", "gpt-4o"}}}}}};
    previous = id;
  }
  // After the loop `previous` is the last message's id, which makes it the current node. Chats
  // start 1,000 seconds apart and messages one second apart, so times never overlap between chats:
  // message 7 of chat 3 is at 1700003007. One chat in twenty is archived, 100 in all.
  return json{{"title", "Chat " + std::to_string(index)}, {"create_time", 1700000000.0 + index * 1000},
              {"update_time", 1700000000.0 + index * 1000 + kMessagesPerChat}, {"mapping", mapping},
              {"current_node", previous}, {"is_archived", index % 20 == 0}, {"conversation_id", "conv-" + std::to_string(index)}};
}

// The export, written once per process.
const fs::path& export_file() {
  // The process id in the folder's name keeps benchmarks running side by side from writing over
  // each other's export.
  static const fs::path path = [] {
    const fs::path folder = fs::temp_directory_path() / ("kavro-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream out(folder / "conversations.json", std::ios::binary);
    out << '[';
    // Each conversation is built, dumped and freed in turn, so the whole export never stands in
    // memory as one tree.
    for (int i = 0; i < kChats; ++i) out << (i > 0 ? "," : "") << conversation(i).dump();
    out << ']';
    return folder / "conversations.json";
  }();
  return path;
}

void finish(benchmark::State& state, double peak) {
  state.counters["peak_MiB"] = peak;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(export_file())) / 1e6;
}

void BM_ImportChatgptExport(benchmark::State& state) {
  const auto once = [&] {
    const fs::path store = fs::temp_directory_path() / ("kavro-import-store-" + std::to_string(::getpid()));
    // The import must start from an empty store, so anything left under this name is cleared
    // first.
    fs::remove_all(store);
    fs::create_directories(store);
    kavro::vertex::VertexState vertex(kavro::vertex::load_vertex_store(store, kIdentity));
    auto done = kavro::vertex::import_history(vertex, export_file(), {}, {});
    // Without the count, a partial import would be timed as a full one.
    if (!done || done->imported != static_cast<std::uint64_t>(kChats)) state.SkipWithError("not imported");
    fs::remove_all(store);
  };
  // Measured before the loop, so this run adds nothing to the reported time.
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

// The floor: simdjson reads the same file and parses it into its document.
void BM_SimdjsonParseExport(benchmark::State& state) {
  // Asking for the path here writes the export, if need be, before either measurement starts.
  const std::string path = export_file().string();
  const auto once = [&] {
    simdjson::padded_string bytes;
    // The document points into memory the parser owns, so the parser has to outlive it.
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (simdjson::padded_string::load(path).get(bytes) != simdjson::SUCCESS || parser.parse(bytes).get(document) != simdjson::SUCCESS) {
      state.SkipWithError("not parsed");
    }
    benchmark::DoNotOptimize(document);
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

}  // namespace

// Real time also counts waiting on the disk, which processor time would leave out.
BENCHMARK(BM_ImportChatgptExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonParseExport)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
