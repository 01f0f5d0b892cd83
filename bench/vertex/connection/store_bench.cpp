// The conversation store of 2,000 conversations and 200,000 messages: loading it at start-up,
// saving it whole and answering it to the interface, against simdjson and nlohmann-json parsing
// and nlohmann-json dumping the same file (the floors). Each figure carries the peak memory that
// one run added to the process.
//
// Where the load's time went (perf record -g on BM_StoreLoad, RelWithDebInfo, the shared
// machine): the records reader's own work was about a tenth of it; most of it was the messages'
// trees, a nlohmann-json object per message with a heap node per member and a heap string per
// text, about 15 blocks and 1.1 KB per message (217 MB for the store): malloc and the first touch
// of their pages. Now each message is held as its stored text (records::JsonTextValue): the
// reader checks the text (valid JSON, nesting within the budget at its place, already in the
// writer's canonical form) and keeps it as one string, and the tree is built only where code
// looks inside. The save and the snapshot append those texts as they stand.
#include "support/peak_memory.hpp"
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "records/json_value.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "vertex/store/store_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;

constexpr int kConversations = 2'000;
constexpr int kMessagesPerConversation = 100;
const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

std::string store_text(int conversations) {
  Data data = default_data(kIdentity);
  for (int c = 0; c < conversations; ++c) {
    Conversation conversation;
    conversation.id = "chat-" + std::to_string(c);
    conversation.name = "Conversación " + std::to_string(c);
    conversation.model = "gemini-3.7-flash";
    conversation.thinking = "LOW";
    for (int m = 0; m < kMessagesPerConversation; ++m) {
      const bool user = m % 2 == 0;
      nlohmann::json message = {
          {"role", user ? "user" : "assistant"},
          {"status", "COMPLETED"},
          {"time", 1'767'000'000'000LL + m},
          {"content", "Mensaje " + std::to_string(m) +
                          " con un texto de longitud normal: resumen, datos y una pregunta sobre el informe "
                          "trimestral, con acentos (análisis, versión) y \"citas\"."}};
      if (!user) {
        message["usage"] = {{"promptTokenCount", 1200 + m}, {"candidatesTokenCount", 300}, {"totalTokenCount", 1500 + m}};
        message["verification"] = "GENERATED_UNVERIFIED";
      }
      conversation.messages.emplace_back(std::move(message));
    }
    data.conversations.push_back(std::move(conversation));
    data.chat_metadata["chat-" + std::to_string(c)] =
        nlohmann::json{{"archived", false}, {"kind", "chat"}, {"pinned", c % 7 == 0}, {"updated", 1'767'000'000'000LL}};
  }
  return store_to_json_text(data).value();
}

class Folder {
 public:
  explicit Folder(const std::string& bytes = text()) {
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::ofstream(root_ / "gateway-r7.json", std::ios::binary) << bytes;
  }
  ~Folder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  static const std::string& text() {
    static const std::string bytes = store_text(kConversations);
    return bytes;
  }
  // A quarter of the store: 500 conversations, 50,000 messages.
  static const std::string& quarter_text() {
    static const std::string bytes = store_text(kConversations / 4);
    return bytes;
  }

 private:
  fs::path root_;
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void finish(benchmark::State& state, double peak) {
  state.counters["peak_MiB"] = peak;
  state.counters["file_MB"] = static_cast<double>(Folder::text().size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Folder::text().size()));
}

// The store read from the file holds exactly what the text holds: read through the whole
// text's JSON tree it is the same store, and written again it is the same bytes. The run stops
// otherwise.
void check_loaded_store(const VertexStore& store, benchmark::State& state) {
  static bool checked = false;
  if (checked) return;
  checked = true;
  auto tree = kavro::records::json_value_from_text(Folder::text());
  auto through_tree = tree ? kavro::records::from_json_value<Data>(std::move(*tree))
                           : std::expected<Data, std::string>(std::unexpected(tree.error()));
  const auto written = store_to_json_text(store.data);
  if (!through_tree || !(*through_tree == store.data) || !written || *written != Folder::text()) {
    state.SkipWithError("the loaded store differs from its file");
  }
}

VertexStore load_checked(const Folder& folder, benchmark::State& state) {
  VertexStore store = load_vertex_store(folder.root(), kIdentity);
  if (store.history_unreadable || store.data.conversations.size() != kConversations) state.SkipWithError("not loaded");
  return store;
}

// The load of a start: the file read and the store built. The store of each run is freed with
// the clock stopped, since a start frees none.
void BM_StoreLoad(benchmark::State& state) {
  Folder folder;
  check_loaded_store(load_checked(folder, state), state);
  const double peak = kavro::bench::peak_mib([&] { benchmark::DoNotOptimize(load_checked(folder, state)); });
  for (auto _ : state) {
    std::optional<VertexStore> store(load_checked(folder, state));
    benchmark::DoNotOptimize(store);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  finish(state, peak);
}

// The same load with the store freed again in the timed run.
void BM_StoreLoadAndFree(benchmark::State& state) {
  Folder folder;
  const auto once = [&] { benchmark::DoNotOptimize(load_checked(folder, state)); };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

void BM_NlohmannParseFloor(benchmark::State& state) {
  Folder folder;
  const auto once = [&] {
    nlohmann::json value = nlohmann::json::parse(read(folder.root() / "gateway-r7.json"));
    benchmark::DoNotOptimize(value);
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

// The floor: simdjson reads the same file and parses it into its document, with a parser of
// its own as a start-up would have.
void BM_SimdjsonParseFloor(benchmark::State& state) {
  Folder folder;
  const std::string path = (folder.root() / "gateway-r7.json").string();
  const auto once = [&] {
    simdjson::padded_string bytes;
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (simdjson::padded_string::load(path).get(bytes) != simdjson::SUCCESS ||
        parser.parse(bytes).get(document) != simdjson::SUCCESS || !document.is_object()) {
      state.SkipWithError("not parsed");
    }
    benchmark::DoNotOptimize(document);
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

// The whole save: serialised, written to the pending file, synced and renamed.
void BM_StoreSave(benchmark::State& state) {
  Folder folder;
  const VertexStore store = load_vertex_store(folder.root(), kIdentity);
  const auto once = [&] {
    if (!vertex_history_save(store)) state.SkipWithError("save failed");
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

// The floor: nlohmann-json dumps the same store and writes it through a synced file and a rename.
void BM_NlohmannDumpFloor(benchmark::State& state) {
  Folder folder;
  const nlohmann::json value = nlohmann::json::parse(Folder::text());
  const auto once = [&] {
    const std::string bytes = value.dump();
    const fs::path temporary = folder.root() / "gateway-r7.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
    fs::rename(temporary, folder.root() / "gateway-r7.json");
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  finish(state, peak);
}

// The answer of vertex_snapshot: the text the page receives, written from the store under its
// lock. The answer is checked once against the file it was loaded from.
void snapshot_answer(benchmark::State& state, const std::string& bytes) {
  Folder folder(bytes);
  VertexState vertex(load_vertex_store(folder.root(), kIdentity));
  if (auto text = vertex_snapshot(vertex); !text || text->text() != bytes) state.SkipWithError("the answer differs from the store");
  const auto once = [&] {
    auto text = vertex_snapshot(vertex);
    if (!text) state.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(text);
  };
  const double peak = kavro::bench::peak_mib(once);
  for (auto _ : state) once();
  state.counters["peak_MiB"] = peak;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SnapshotAnswer(benchmark::State& state) { snapshot_answer(state, Folder::text()); }

// The same at 50,000 messages.
void BM_SnapshotAnswerOfAQuarter(benchmark::State& state) { snapshot_answer(state, Folder::quarter_text()); }

BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreLoadAndFree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonParseFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannParseFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannDumpFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotAnswerOfAQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
