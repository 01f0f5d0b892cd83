// The chat file preview of a 1 MB Markdown file through the command host, previews per second,
// beside `sha256sum` reading the same file once (the floor: one read and one digest).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/child_process.hpp"
#include "host/host_client.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Both the file's exact size and the bytes counted per iteration, so the reported throughput stays
// true if it changes.
constexpr std::size_t kMarkdownBytes = 1'048'576;

// A folder holding notas.md: exactly 1 MB of Markdown.
struct MarkdownFolder {
  kavro::testing::TempDir work;
  // Must stay declared after work: members are initialized in declaration order, and canonical
  // needs the folder to exist.
  fs::path folder = fs::canonical(work.path());

  MarkdownFolder() {
    std::string markdown;
    for (int number = 0;; ++number) {
      const std::string section = "## Sección " + std::to_string(number) +
                                  "\n\nTexto con *énfasis*, `código` y una lista:\n\n- uno\n- dos\n\n";
      if (markdown.size() + section.size() > kMarkdownBytes) break;
      markdown += section;
    }
    // The loop stops before passing the limit, so this subtraction cannot wrap below zero.
    markdown.append(kMarkdownBytes - markdown.size(), '\n');  // whole sections only: valid UTF-8
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(folder / "notas.md", std::ios::binary) << markdown;
  }
};

// A chat with that folder granted, through one command host.
struct PreviewChat : MarkdownFolder {
  kavro::testing::TempDir home;
  std::unique_ptr<kavro::testing::HostSession> host;
  int next_id = 0;

  PreviewChat() {
    kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(600000)};
    // Set before the session is constructed, since the options are handed over there. The
    // agent_scope call below carries no path; the folder is named only here.
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", {folder.string()}}, {"dialogs", json::array()}}.dump();
    host = std::make_unique<kavro::testing::HostSession>(options);
    call("vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}});
    call("agent_scope", {{"id", "chat-1"}});
  }
  // Runs before any member or the base is destroyed, so the host finishes while its home and the
  // granted folder still exist.
  ~PreviewChat() { host->finish(); }
  json call(const std::string& cmd, json args) {
    return host->call(json{{"id", std::to_string(next_id++)}, {"cmd", cmd}, {"args", std::move(args)}});
  }
};

void BM_HostPreviewMarkdown1MB(benchmark::State& state) {
  PreviewChat chat;
  for (auto _ : state) {
    auto answer = chat.call("agent_preview", {{"id", "chat-1"}, {"operation", nullptr}, {"path", "notas.md"}});
    // The order matters: "ok" is looked into only once it is known to be there, so an error answer
    // goes to the message below, cut to 200 characters.
    if (!answer.contains("ok") || answer["ok"]["kind"] != "markdown") {
      state.SkipWithError(answer.dump().substr(0, 200).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMarkdownBytes));
}
BENCHMARK(BM_HostPreviewMarkdown1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumMarkdown1MB(benchmark::State& state) {
  // Only the folder is needed here, so no host is started.
  MarkdownFolder chat;
  for (auto _ : state) {
    kavro::common::ChildSpec spec;
    spec.program = "/usr/bin/sha256sum";
    spec.args = {(chat.folder / "notas.md").string()};
    spec.env = {"PATH=/usr/bin:/bin"};
    // The digest line is 64 hex digits and the path, well within 4,096 bytes.
    spec.stdout_spec = {kavro::common::OutputMode::Capture, 4096};
    spec.time_limit = std::chrono::minutes(1);
    auto result = kavro::common::run_child(spec);
    if (!result || result->end != kavro::common::ChildEnd::Exited) state.SkipWithError("sha256sum failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMarkdownBytes));
}
BENCHMARK(BM_Sha256sumMarkdown1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
