// The chat file preview through the real command host (build/kavro-host), as the window calls it:
// files of the chat's folder by format and the files its panel watches, and the outputs of the
// chat's operations (a write the person approved, a chart and a web read recorded before the
// start).
#include "host/host_client.hpp"
#include "intake/office_package.hpp"
#include "pdf_processing/pdf_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "common/base64.hpp"
#include "common/digest.hpp"

namespace kavro::chat_preview {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;
using testing::write_file;

// Runs preview and watch requests against a host started on a temporary home that already holds a
// journal of finished operations. The fixture writes that journal first, then each test fills the
// chat's folder, starts a session, creates `chat-1` and later attaches the folder with
// `agent_scope`. That order matters, because answers before and after the folder is attached are
// compared. One test asks for files by path, the other by operation id, and both end the session
// with `finish`.
constexpr std::uint64_t kNow = 1'800'000'000'000;
// Serves both as the bytes written to `grafico.svg` and as the source of the digest seeded for
// `op-chart`, so the file and its recorded result agree even if this text is edited.
const std::string kChart = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\"/></svg>";
const std::string kPage(420, 'p');

// The host echoes `id` in its answer, which is why whole answers can be compared with literals
// such as `{"id":"w","ok":[]}`.
json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// `root` is the folder the operation worked in, or null for a web read, which has none.
// `before_hash` and `after_hash` stay null, so the only digest a seeded record carries is the
// `sha256` inside `result`.
json stored_operation(const std::string& id, const std::string& chat, const std::string& capability,
                      const std::string& path, const std::string& query, json root, json result) {
  return json{{"id", id},
              {"conversation", chat},
              {"proposal", {{"capability", capability}, {"path", path}, {"text", ""}, {"query", query}}},
              {"status", "COMPLETED"},
              {"requested", 1},
              {"expires", 600001},
              {"root", std::move(root)},
              {"grant_generation", 1},
              {"before_hash", nullptr},
              {"diff", ""},
              {"result", std::move(result)},
              {"duration_ms", 3},
              {"checkpoint", nullptr},
              {"after_hash", nullptr}};
}

class ChatPreviewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal's roots and the folder given to the picker both come from this one resolved
    // path, so they are the same string even when the temporary directory is reached through a
    // symbolic link.
    folder_ = fs::canonical(work_.path());
    // A chart and a web read the chat's agent made in an earlier run, and another chat's write.
    const json journal{
        {"default_mode", "Ask"},
        {"mode_preferences", json::object()},
        {"operations",
         json::array({stored_operation("op-chart", "chat-1", "export_chart", "grafico.svg", "", folder_.string(),
                                       {{"sha256", common::sha256_hex(kChart)}}),
                      stored_operation("op-web", "chat-1", "web_read", "", "https://example.org/a", nullptr,
                                       {{"url", "https://example.org/a"}, {"text", kPage}, {"sha256", std::string(64, 'c')},
                                        {"coverage", "FULL_PAGE"}}),
                      stored_operation("op-other", "chat-2", "write_file", "notas.md", "", folder_.string(),
                                       {{"sha256", std::string(64, 'd')}})})},
        {"events", json::array()},
        {"missions", json::array()}};
    // This has to be on disk before a test constructs its `HostSession`, since the seeded
    // operations stand for an earlier run.
    fs::create_directories(home_.path() / ".kavro" / "private-r8");
    write_file(home_.path() / ".kavro" / "private-r8" / "agent-r7.json", journal.dump());
  }
  // `agent_scope` sends only the chat's id, so the folder comes from the single `pick` entry here.
  HostOptions options() const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(120000)};
    host.environment["KAVRO_TEST_SEAMS"] =
        json{{"pick", {folder_.string()}}, {"dialogs", json::array()}, {"now_ms", kNow}}.dump();
    return host;
  }
  // Always asks as `chat-1`. With `operation` null the path selects the file; with an id the
  // operation decides what is shown. The whole answer is returned, so callers check either `ok` or
  // a top-level `error`.
  static json preview(HostSession& host, const std::string& path, json operation = nullptr) {
    return host.call(request("p", "agent_preview", {{"id", "chat-1"}, {"operation", std::move(operation)}, {"path", path}}));
  }

  TempDir home_;
  TempDir work_;
  fs::path folder_;
};

TEST_F(ChatPreviewHostTest, FilesOfTheChatsFolderAreShownByFormatOnceItHasOne) {
  write_file(folder_ / "notas.md", "# Notas\n");
  write_file(folder_ / "grafico.svg", kChart);
  write_file(folder_ / "informe.docx",
             intake::testing::zip_package({{"word/document.xml", intake::testing::docx_body({"Ventas del año"})}}));
  testing::make_pdf(folder_ / "informe.pdf", {"Cierre del trimestre"});
  // Four bytes are enough, as the refusal expected below is about the format. The hex escape ends
  // at `89` because `P` is not a hex digit.
  write_file(folder_ / "foto.png", "\x89PNG");
  HostSession host(options());
  // The id must match the `conversation` of the seeded operations, and every later request names
  // this chat.
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  EXPECT_EQ(preview(host, "notas.md").value("error", ""), "Selecciona la carpeta del archivo en este chat");
  // The window's shown files are watched only where a preview could show them.
  const auto watch = [&](json paths) { return host.call(request("w", "agent_preview_watch", {{"id", "chat-1"}, {"paths", paths}})); };
  // Without a folder, watching answers with an empty list, whereas the preview just above answers
  // with an error.
  EXPECT_EQ(watch({"notas.md"}), (json{{"id", "w"}, {"ok", json::array()}}));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  // Of the four paths only `notas.md` remains: `foto.png` has no preview, `../notas.md` leaves the
  // folder and `falta.md` was never created. Unsuitable paths are dropped without failing the
  // request.
  EXPECT_EQ(watch({"notas.md", "foto.png", "../notas.md", "falta.md"}), (json{{"id", "w"}, {"ok", {"notas.md"}}}));
  EXPECT_EQ(watch(nullptr), (json{{"id", "w"}, {"ok", json::array()}}));
  // An entry that is not a string fails the whole request. `rfind(..., 0)` returning 0 is a prefix
  // check, so the rest of the message may vary.
  EXPECT_EQ(watch({7}).value("error", "").rfind("invalid args `paths` for command `agent_preview_watch`", 0), 0u);

  // The five keys, in ascending order as the host writes them.
  EXPECT_EQ(host.call_text(request("p", "agent_preview", {{"id", "chat-1"}, {"operation", nullptr}, {"path", "notas.md"}})),
            R"({"id":"p","ok":{"coverage":"COMPLETE_BOUNDED_FILE_READ","kind":"markdown","sha256":")" +
                common::sha256_hex("# Notas\n") + R"(","text":"# Notas\n","title":"notas.md"}})");
  const struct {
    std::string path;
    std::string kind;
    std::string holds;
  } shown[] = {
      {"grafico.svg", "text", "<svg xmlns"},
      {"informe.docx", "text", "Ventas del año"},
      {"informe.pdf", "text", "Cierre del trimestre"},
  };
  for (const auto& c : shown) {
    auto answer = preview(host, c.path);
    // Stops here on an error answer, because indexing a missing `ok` would insert null and the
    // `get<std::string>()` below would then throw.
    ASSERT_TRUE(answer.contains("ok")) << c.path << ": " << answer.dump();
    EXPECT_EQ(answer["ok"]["kind"], c.kind) << c.path;
    EXPECT_NE(answer["ok"]["text"].get<std::string>().find(c.holds), std::string::npos) << c.path;
    EXPECT_EQ(answer["ok"]["title"], c.path);
  }
  EXPECT_EQ(preview(host, "informe.docx")["ok"]["coverage"], "BOUNDED_PRIMARY_OFFICE_PARTS_ONLY");
  EXPECT_TRUE(preview(host, "informe.pdf")["ok"]["coverage"].is_string());
  EXPECT_EQ(preview(host, "foto.png").value("error", ""), "Vista previa no disponible para este formato");
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ChatPreviewHostTest, OperationsShowTheirOwnOutputWhileItIsUnchanged) {
  write_file(folder_ / "grafico.svg", kChart);
  // A decoy: its path is sent along with operation ids, so its content would appear if the path
  // won over the operation.
  write_file(folder_ / "otro.txt", "otro");
  HostSession host(options());
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));

  // A web read needs no folder.
  EXPECT_EQ(preview(host, "otro.txt", "op-web"),
            (json{{"id", "p"},
                  {"ok", {{"coverage", "FULL_PAGE"}, {"kind", "text"}, {"sha256", std::string(64, 'c')},
                          {"text", kPage}, {"title", "https://example.org/a"}}}}));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));

  auto proposed = host.call(request(
      "w", "agent_run",
      {{"id", "chat-1"},
       {"proposal", {{"capability", "write_file"}, {"path", "salida.md"}, {"text", "# Hecho\n"}, {"query", ""}}},
       {"onEvent", {{"$channel", "w"}}}}));
  // The proposed write waits for a decision, and `salida.md` is previewed only after the approval
  // below completes it.
  ASSERT_EQ(proposed["ok"]["status"], "PENDING") << proposed.dump();
  // The host chooses this id, so the decision and the later previews must take it from the answer.
  const std::string written = proposed["ok"]["id"];
  auto approved = host.call(request("d", "agent_decide", {{"id", "chat-1"}, {"operation", written}, {"decision", "approve"}}));
  ASSERT_EQ(approved["ok"]["status"], "COMPLETED") << approved.dump();

  // The operation's path is shown, whatever path is sent.
  auto note = preview(host, "otro.txt", written);
  ASSERT_TRUE(note.contains("ok")) << note.dump();
  EXPECT_EQ(note["ok"]["title"], "salida.md");
  EXPECT_EQ(note["ok"]["kind"], "markdown");
  EXPECT_EQ(note["ok"]["text"], "# Hecho\n");

  // The chart comes back as the image it is; by its path alone, as text.
  EXPECT_EQ(preview(host, "otro.txt", "op-chart")["ok"],
            (json{{"coverage", "GENERATED_DATA_CHART_READBACK"}, {"kind", "image_svg"},
                  {"sha256", common::sha256_hex(kChart)}, {"text", common::base64_encode(kChart)}, {"title", "grafico.svg"}}));
  EXPECT_EQ(preview(host, "grafico.svg")["ok"]["kind"], "text");

  // Changes the file behind the host's back, so its bytes no longer match the approved write. The
  // preview must then refuse instead of showing the new text as the operation's result.
  write_file(folder_ / "salida.md", "# Editado por la persona\n");
  EXPECT_EQ(preview(host, "", written).value("error", ""), "El archivo cambió desde el resultado observado");
  // `op-other` is recorded under `chat-2`, while `preview` asks as `chat-1`.
  EXPECT_EQ(preview(host, "", "op-other").value("error", ""), "Resultado no disponible para esta conversación");
  EXPECT_EQ(host.finish(), 0);
  // Nothing was changed by the previews.
  EXPECT_EQ(testing::read_file(folder_ / "salida.md"), "# Editado por la persona\n");
}

}  // namespace
}  // namespace kavro::chat_preview
