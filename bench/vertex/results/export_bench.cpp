// The export of a conversation store to a 7.9 MB JSON file: the visible document built from the
// store and written as a new file, synced and read back, against nlohmann-json's indented dump
// of the same document written and synced (the floor).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/results/export_document.hpp"
#include "vertex/results/export_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavro::vertex;

constexpr int kConversations = 269;
constexpr int kMessagesPerConversation = 100;

// 26,900 messages of ordinary length, half of them answers with usage the export leaves out.
const Data& store() {
  static const Data data = [] {
    Data made = default_data(ConfiguredIdentity{"ana@example.com", "proyecto-7"});
    for (int c = 0; c < kConversations; ++c) {
      Conversation conversation;
      conversation.id = "chat-" + std::to_string(c);
      conversation.name = "Conversación " + std::to_string(c);
      conversation.model = "gemini-3.7-flash";
      conversation.thinking = "LOW";
      for (int m = 0; m < kMessagesPerConversation; ++m) {
        const bool user = m % 2 == 0;
        nlohmann::json message = {{"role", user ? "user" : "assistant"},
                                  {"status", "COMPLETED"},
                                  {"time", 1'767'000'000'000LL + m},
                                  {"content", "Mensaje " + std::to_string(m) +
                                                  " con un texto de longitud normal: resumen, datos y una pregunta sobre "
                                                  "el informe trimestral, con acentos (análisis, versión) y \"citas\"; "
                                                  "la respuesta sigue con dos frases más de contexto y una lista breve."}};
        if (!user) message["usage"] = {{"promptTokenCount", 1200 + m}, {"totalTokenCount", 1500 + m}};
        conversation.messages.emplace_back(std::move(message));
      }
      made.conversations.push_back(std::move(conversation));
    }
    return made;
  }();
  return data;
}

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(pattern.data()));
  }
  ~Folder() { fs::remove_all(root_); }
  fs::path next() { return root_ / ("export-" + std::to_string(count_++) + ".json"); }

 private:
  fs::path root_;
  int count_ = 0;
};

// The floor's document: the same conversations as nlohmann-json values.
const nlohmann::json& floor_document() {
  static const nlohmann::json document = [] {
    nlohmann::json conversations = nlohmann::json::array();
    for (const Conversation& conversation : store().conversations) {
      nlohmann::json messages = nlohmann::json::array();
      for (const auto& message : conversation.messages) {
        messages.push_back({{"content", message.get()["content"]}, {"role", message.get()["role"]}});
      }
      conversations.push_back({{"id", conversation.id}, {"messages", std::move(messages)}, {"name", conversation.name}});
    }
    return nlohmann::json{{"conversations", std::move(conversations)},
                          {"format", "visible-conversation-v1"},
                          {"product", "KAVRO by TARNOSK"}};
  }();
  return document;
}

// The export to `target`: its bytes, or none after reporting the error. `text_seconds` gets the
// time of its text alone (the rest is the file written, synced, read back and digested).
std::optional<std::size_t> export_once(benchmark::State& state, const fs::path& target, double& text_seconds) {
  const auto started = std::chrono::steady_clock::now();
  auto text = visible_conversation_text(store(), "", true);
  text_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!text) {
    state.SkipWithError(text.error().c_str());
    return std::nullopt;
  }
  auto result = export_conversation(*text, true, [&](const kavro::common::SaveDialogRequest&) {
    return std::optional<std::string>(target.string());
  });
  if (!result) {
    state.SkipWithError(result.error().c_str());
    return std::nullopt;
  }
  return text->size();
}

// The floor: the document dumped indented and written, synced; its bytes, or none.
std::optional<std::size_t> floor_once(benchmark::State& state, const fs::path& target) {
  const std::string text = floor_document().dump(2);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) {
    state.SkipWithError("write failed");
    return std::nullopt;
  }
  return text.size();
}

// Each run times the export, then the floor, one after the other, and the counters compare them
// side by side: both are mostly processor work, and on a machine loaded by other programs their
// share of it changes from one moment to the next, so figures taken at different moments (the
// benchmark below runs after this one) do not compare. The store and the floor's document are
// made before the timing: the store, once made in the first timed run, was counted in the figure
// whenever that one run was long enough to be the one reported, as on a loaded machine.
void BM_Export(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  (void)floor_document();
  Folder folder;
  std::size_t bytes = 0;
  double export_total = 0;
  double text_total = 0;
  double floor_total = 0;
  for (auto _ : state) {
    const fs::path target = folder.next();
    const auto started = Clock::now();
    double text_seconds = 0;
    const auto exported = export_once(state, target, text_seconds);
    const double export_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fs::remove(target);
    const fs::path floor_target = folder.next();
    const auto floor_started = Clock::now();
    const auto floor_bytes = floor_once(state, floor_target);
    const double floor_seconds = std::chrono::duration<double>(Clock::now() - floor_started).count();
    fs::remove(floor_target);
    if (!exported || !floor_bytes) break;
    state.SetIterationTime(export_seconds);
    export_total += export_seconds;
    text_total += text_seconds;
    floor_total += floor_seconds;
    bytes = *exported;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["export_ms"] = export_total / runs * 1000;
  state.counters["text_ms"] = text_total / runs * 1000;
  state.counters["floor_ms"] = floor_total / runs * 1000;
  state.counters["ratio"] = export_total / floor_total;
}

void BM_NlohmannIndentedDumpFloor(benchmark::State& state) {
  (void)floor_document();
  Folder folder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const fs::path target = folder.next();
    const auto written = floor_once(state, target);
    if (!written) break;
    bytes = *written;
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

// A fixed count of runs: left to the run time, a loaded machine made one cold run the figure.
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_NlohmannIndentedDumpFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
