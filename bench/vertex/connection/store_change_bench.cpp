// What one change costs the disk on a long history: the whole-file save (every save writes the
// store's whole text through gateway-r7.pending) against the change log (each save appends what
// changed to gateway-r7.changes and syncs it; the whole store is written again only once the log
// has grown past it), on stores of 300 and 3,000 chats of 100 realistic messages (questions of a
// few lines, answers of a few hundred to a few thousand characters with code and tables).
// Counters: the bytes handed to write() per save (`written_B`, from /proc/self/io, folds included)
// and the store's size (`store_MB`).
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "common/state_file.hpp"
#include "records/json_text_value.hpp"
#include "vertex/store/store_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;

const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};
constexpr int kMessagesPerChat = 100;

std::string answer(int n) {
  std::string text = "Aquí tienes el análisis del informe " + std::to_string(n) + ":\n\n";
  const int paragraphs = 1 + n % 5;
  for (int p = 0; p < paragraphs; ++p) {
    text += "La versión trimestral muestra un crecimiento sostenido en las ventas de la región, con \"matices\" "
            "que conviene revisar antes de la reunión del jueves.\n\n";
  }
  if (n % 3 == 0) text += "| Región | Ventas | Cambio |\n|---|---|---|\n| Norte | 1.204 | +4 % |\n| Sur | 987 | -2 % |\n\n";
  if (n % 4 == 0) text += "```python\nimport pandas as pd\ndf = pd.read_csv('ventas.csv')\nprint(df.groupby('region').sum())\n```\n";
  return text;
}

kavro::records::JsonTextValue chat_message(int n) {
  const bool user = n % 2 == 0;
  nlohmann::json message = {{"role", user ? "user" : "assistant"},
                            {"status", "COMPLETED"},
                            {"time", 1'767'000'000'000LL + n},
                            {"content", user ? "¿Puedes revisar el informe " + std::to_string(n) + " y resumirlo?" : answer(n)}};
  if (!user) message["usage"] = {{"promptTokenCount", 1200 + n}, {"candidatesTokenCount", 300}};
  return message;
}

Data history(int chats) {
  Data data = default_data(kIdentity);
  data.consent = true;
  for (int c = 0; c < chats; ++c) {
    Conversation chat;
    chat.id = "chat-" + std::to_string(c);
    chat.name = "Conversación " + std::to_string(c);
    chat.model = "gemini-3.7-flash";
    chat.thinking = "LOW";
    for (int m = 0; m < kMessagesPerChat; ++m) chat.messages.push_back(chat_message(c * 7 + m));
    data.conversations.push_back(std::move(chat));
  }
  return data;
}

// Bytes this process has handed to write() so far.
std::uint64_t bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// One store per size, kept between benchmarks: generating 3,000 chats takes seconds.
const Data& store_of(int chats) {
  static std::map<int, std::unique_ptr<Data>> stores;
  auto& kept = stores[chats];
  if (!kept) kept = std::make_unique<Data>(history(chats));
  return *kept;
}

struct Folder {
  fs::path root = fs::temp_directory_path() / ("kavro-store-change-bench-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(root); }
  ~Folder() { fs::remove_all(root); }
};

enum class Change { turn, rename };

void apply(Data& data, Change change, int n) {
  Conversation& chat = data.conversations[static_cast<std::size_t>(n) % data.conversations.size()];
  if (change == Change::turn) {
    chat.messages.push_back(chat_message(2 * n));
    chat.messages.push_back(chat_message(2 * n + 1));
  } else {
    chat.name = "Renombrada " + std::to_string(n);
  }
}

void report(benchmark::State& state, std::uint64_t written, const Data& data) {
  state.counters["written_B"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  state.counters["store_MB"] = static_cast<double>(store_to_json_text(data)->size()) / 1e6;
}

void BM_WholeFileSave(benchmark::State& state, Change change) {
  Folder folder;
  Data data = store_of(static_cast<int>(state.range(0)));
  int n = 0;
  const std::uint64_t before = bytes_written();
  for (auto _ : state) {
    apply(data, change, n++);
    auto text = store_to_json_text(data).value();
    if (!kavro::common::write_state_file_atomically(folder.root, kStoreFileName, text)) state.SkipWithError("write");
  }
  report(state, bytes_written() - before, data);
}

void BM_ChangeLogSave(benchmark::State& state, Change change) {
  Folder folder;
  VertexStore store;
  store.folder = folder.root;
  store.data = store_of(static_cast<int>(state.range(0)));
  if (!vertex_history_save(store)) state.SkipWithError("first save");
  int n = 0;
  const std::uint64_t before = bytes_written();
  for (auto _ : state) {
    apply(store.data, change, n++);
    if (!vertex_history_save(store, StoreChange::chat(store.data.conversations[0].id))) state.SkipWithError("save");
  }
  report(state, bytes_written() - before, store.data);
}

BENCHMARK_CAPTURE(BM_WholeFileSave, turn, Change::turn)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_WholeFileSave, rename, Change::rename)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_ChangeLogSave, turn, Change::turn)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_ChangeLogSave, rename, Change::rename)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
