// Importing other assistants' exports in the real window under Xvfb, with real presses, at a small
// laptop's size and a large screen's: "Archivo › Importar historial…" through the file chooser's
// seam reads a ChatGPT ZIP (a chat with code and its output, a regenerated answer, an archived
// chat) and a Claude JSON; the result says how many came in and opens the first one; the same
// export again adds nothing; the chats read in English and Portuguese too.
#include "e2e/hand_scene.hpp"
#include "history_import/export_test_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Three ChatGPT chats: code run by a tool with its output, a regenerated answer (the newer shown),
// and an archived one.
std::string chatgpt_export() {
  json code = chatgpt_conversation(
      "conv-code", "Suma en Python",
      {{.id = "root", .children = {"u"}},
       {.id = "u", .parent = "root", .children = {"code"}, .role = "user", .text = "¿Cuánto es 2+2 en Python?", .time = 1700000001},
       {.id = "code", .parent = "u", .children = {"out"}, .role = "assistant", .time = 1700000002,
        .content = {{"content_type", "code"}, {"language", "python"}, {"text", "print(2 + 2)"}}},
       {.id = "out", .parent = "code", .children = {"text"}, .role = "tool", .time = 1700000003,
        .content = {{"content_type", "execution_output"}, {"text", "4"}}},
       {.id = "text", .parent = "out", .children = {}, .role = "assistant", .text = "El resultado es **4**.", .time = 1700000004,
        .extra_metadata = {{"model_slug", "gpt-4o"}}}},
      "text");
  json branched = chatgpt_conversation(
      "conv-branch", "Nombre para un gato",
      {{.id = "root", .children = {"u"}},
       {.id = "u", .parent = "root", .children = {"a1", "a2"}, .role = "user", .text = "Dame un nombre para un gato", .time = 1700100001},
       {.id = "a1", .parent = "u", .children = {}, .role = "assistant", .text = "Michi", .time = 1700100002},
       {.id = "a2", .parent = "u", .children = {}, .role = "assistant", .text = "Pelusa", .time = 1700100003,
        .extra_metadata = {{"model_slug", "o3"}}}},
      "a2");
  json archived = chatgpt_simple("conv-old", "Receta guardada", 1, 1600000000);
  archived["is_archived"] = true;
  return json::array({code, branched, archived}).dump();
}

std::string claude_export() {
  return json::array({claude_conversation(
                          "k-1", "Resumen con Claude",
                          {{{"sender", "human"}, {"text", "Resume el texto"}, {"created_at", "2024-03-01T10:00:00Z"},
                            {"attachments", {{{"file_name", "notas.txt"}, {"extracted_content", "Texto de las notas"}}}}},
                           {{"sender", "assistant"}, {"created_at", "2024-03-01T10:00:05Z"},
                            {"content", {{{"type", "thinking"}, {"thinking", "Leo las notas"}}, {{"type", "text"}, {"text", "Es un resumen."}}}}}})})
      .dump();
}

constexpr const char* kImportHelpers = R"js(
  const notice = () => document.querySelector(".import-notice");
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name")?.textContent === name);
  const menuItem = (text) => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === text);
  const inside = (node) => { const r = node.getBoundingClientRect(); return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; };
)js";

class HistoryImportWindowTest : public HandSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  json run(AppProcess& app, const std::string& body) { return page(app, std::string(kImportHelpers) + body); }

  // Archivo › Importar historial… (in the language shown), pressed by the hand.
  void import_from_menu(AppProcess& app, const std::string& file_menu, const std::string& item) {
    press(app, fmt::format(R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === {}))", json(file_menu).dump()),
          file_menu);
    press(app, fmt::format(R"(await until(() => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === {}), "the item"))",
                           json(item).dump()),
          item);
  }
  // The result's sentence once the import ended, with whether the notice is wholly in view.
  json result(AppProcess& app, const std::string& starts) {
    return run(app, fmt::format(R"js(
      const shown = await until(() => notice() && notice().textContent.startsWith({}) && notice(), "the result");
      return {{text: shown.querySelector("span").textContent, inside: inside(shown)}};)js",
                                json(starts).dump()));
  }
};

TEST_P(HistoryImportWindowTest, ImportsBothFormatsOpensTheFirstChatAndAddsNothingTwice) {
  const WindowSize size = GetParam();
  seed_store({});
  TempDir exports;
  const fs::path chatgpt = exports.path() / "chatgpt-export.zip";
  write_zip(chatgpt, {{"chat.html", "<html></html>"}, {"conversations.json", chatgpt_export()}});
  const fs::path claude = exports.path() / "conversations.json";
  write_file(claude, claude_export());
  AppProcess app(x_.display(), home_.path(), {},
                 environment(json{{"pick", {chatgpt.string(), claude.string(), chatgpt.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, size.width, size.height);
  page(app, "await putTourAside(); return true;");

  import_from_menu(app, "Archivo", "Importar historial…");
  const json first = result(app, "Se import");
  EXPECT_EQ(first["text"], "Se importaron 3 chats (1 archivado).");
  EXPECT_EQ(first["inside"], true);
  screenshot("import-" + size.name() + "-chatgpt-result.png");

  // The first chat one press away: its code as a block in its language, the tool's output under it,
  // the model named over the answer.
  press(app, R"(button(document.querySelector(".import-notice"), "Abrir el primer chat importado"))", "Abrir el primer chat importado");
  const json chat = run(app, R"js(
    await until(() => document.querySelector(".conversation-heading")?.textContent.includes("Suma en Python"), "the chat");
    const answer = await until(() => document.querySelectorAll(".message.assistant")[0], "the answer");
    const blocks = [...answer.querySelectorAll("pre code")];
    return {label: answer.querySelector(".message-label").textContent, blocks: blocks.map((b) => b.textContent.trim()),
            python: blocks[0]?.className.includes("python") ?? false, bold: answer.querySelector("strong")?.textContent ?? ""};)js");
  EXPECT_EQ(chat, (json{{"label", "gpt-4o"}, {"blocks", {"print(2 + 2)", "4"}}, {"python", true}, {"bold", "4"}}));
  screenshot("import-" + size.name() + "-chatgpt-code.png");
  // The regenerated answer shows its newer version; the archived chat is kept archived.
  const json listed = run(app, R"js(
    const branch = await until(() => row("Nombre para un gato"), "the branched chat");
    const fold = [...document.querySelectorAll(".sidebar-section")].find((s) => s.querySelector("summary span")?.textContent === "Archivados");
    if (!fold.open) fold.querySelector("summary").click();
    const archived = await until(() => row("Receta guardada"), "the archived chat");
    const section = (node) => node.closest(".sidebar-section")?.querySelector("summary span")?.textContent;
    return {branch: section(branch), archived: section(archived)};)js");
  EXPECT_EQ(listed, (json{{"branch", "Recientes"}, {"archived", "Archivados"}}));

  // The branched chat opens on the answer the export showed, its other answer one press away.
  press(app, R"(await until(() => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name")?.textContent === "Nombre para un gato")?.querySelector(".conversation-select"), "the branched chat"))",
        "the branched chat");
  const auto branch_state = [&] {
    return run(app, R"js(
      await until(() => document.querySelector(".conversation-heading")?.textContent.includes("Nombre para un gato"), "the chat");
      const answer = await until(() => document.querySelector(".message.assistant .message-body"), "the answer");
      const mark = await until(() => document.querySelector(".version-switch"), "the version mark");
      return {answer: answer.textContent.trim(), mark: mark.getAttribute("aria-label"), beside: !!mark.closest(".message.assistant")};)js");
  };
  EXPECT_EQ(branch_state(), (json{{"answer", "Pelusa"}, {"mark", "Versión 2 de 2"}, {"beside", true}}));
  press(app, R"(document.querySelector(".version-switch .version-previous"))", "Versión anterior");
  EXPECT_EQ(run(app, R"js(
    await until(() => document.querySelector(".message.assistant .message-body")?.textContent.trim() === "Michi", "the other answer");
    return document.querySelector(".version-switch").getAttribute("aria-label");)js"),
            "Versión 1 de 2");
  screenshot("import-" + size.name() + "-chatgpt-branch.png");

  // Claude's export, then the ChatGPT one again.
  import_from_menu(app, "Archivo", "Importar historial…");
  EXPECT_EQ(result(app, "Se importó")["text"], "Se importó 1 chat.");
  import_from_menu(app, "Archivo", "Importar historial…");
  EXPECT_EQ(result(app, "Se importaron 0")["text"], "Se importaron 0 chats; 3 ya estaban.");
  screenshot("import-" + size.name() + "-again.png");

  // Claude's chat, its thinking and its attachment folded, read in English and in Portuguese.
  press(app, R"(await until(() => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name")?.textContent === "Resumen con Claude")?.querySelector(".conversation-select"), "Claude's chat"))",
        "Claude's chat");
  choose_language(app, 1, "en");
  const json english = run(app, R"js(
    await until(() => document.querySelectorAll(".imported-folded").length === 2, "the folded sections");
    return [...document.querySelectorAll(".imported-folded summary")].map((s) => s.textContent);)js");
  EXPECT_EQ(english, (json{"Attachment: notas.txt", "Reasoning"}));
  screenshot("import-" + size.name() + "-claude-english.png");
  choose_language(app, 1, "pt-BR");
  const json portuguese = run(app, R"js(
    await until(() => document.querySelector(".imported-folded summary")?.textContent.startsWith("Anexo"), "Portuguese");
    return [...document.querySelectorAll(".imported-folded summary")].map((s) => s.textContent);)js");
  EXPECT_EQ(portuguese, (json{"Anexo: notas.txt", "Raciocínio"}));
  screenshot("import-" + size.name() + "-claude-portuguese.png");
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, HistoryImportWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
