// The export of a conversation store to a 7.9 MB JSON file: the visible document built from the
// store and written as a new file, synced and read back, against nlohmann-json's indented dump
// of the same document written and synced (the floor).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "vertex/connection/configured_identity.hpp"
#include "vertex/connection/store_data.hpp"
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

void BM_Export(benchmark::State& state) {
  Folder folder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const fs::path target = folder.next();
    auto text = visible_conversation_text(store(), "", true);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    auto result = export_conversation(*text, true, [&](const kavro::common::SaveDialogRequest&) {
      return std::optional<std::string>(target.string());
    });
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    bytes = text->size();
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

// The floor: the same document as nlohmann-json values, dumped indented and written, synced.
void BM_NlohmannIndentedDumpFloor(benchmark::State& state) {
  Folder folder;
  nlohmann::json conversations = nlohmann::json::array();
  for (const Conversation& conversation : store().conversations) {
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& message : conversation.messages) {
      messages.push_back({{"content", message.get()["content"]}, {"role", message.get()["role"]}});
    }
    conversations.push_back({{"id", conversation.id}, {"messages", std::move(messages)}, {"name", conversation.name}});
  }
  const nlohmann::json document{{"conversations", std::move(conversations)},
                                {"format", "visible-conversation-v1"},
                                {"product", "KAVRO by TARNOSK"}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const fs::path target = folder.next();
    const std::string text = document.dump(2);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
    bytes = text.size();
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannIndentedDumpFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
