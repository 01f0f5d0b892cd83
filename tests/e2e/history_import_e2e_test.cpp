// Importing other assistants' exports in the real window under Xvfb, with real presses, at a small
// laptop's size and a large screen's: "Archivo › Importar historial…" through the file chooser's
// seam reads a ChatGPT ZIP (a chat with code and its output, a regenerated answer, an archived
// chat) and a Claude JSON; the result says how many came in and opens the first one; the same
// export again adds nothing; the chats read in English and Portuguese too. An export dragged from
// the desktop and dropped on the chat is imported, its pictures drawn with their messages; a large
// import stopped half way keeps whole chats only, as many as its sentence says.
#include "e2e/file_drag_scene.hpp"
#include "e2e/hand_scene.hpp"
#include "history_import/export_test_files.hpp"
#include "support/stored_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <regex>
#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Three ChatGPT chats: code run by a tool with its output, a regenerated answer (the newer shown),
// and an archived one.
std::string chatgpt_export() {
  // The nodes hang in one line, each named by its parent's children: root, u, code, out, text. The
  // code, the tool's output and the closing text are three nodes, yet the test below expects them
  // inside one assistant message, labelled with the model_slug that only the last node carries.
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
  // Both answers are children of the same question, which is what makes them versions of each
  // other. The last argument names a2, so the chat is expected to open on "Pelusa" as version 2 of
  // 2, with "Michi" (a1, first among the children) as version 1.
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
  // The order matters: the code chat stands first, and the test expects the notice's "Abrir el
  // primer chat importado" to open that one.
  return json::array({code, branched, archived}).dump();
}

// One chat of two messages. The question carries an attachment with its extracted text, and the
// answer has a thinking part before its text, so the page is expected to show two folded sections:
// the attachment first, then the reasoning. In the braces, a list of pairs that begin with a
// string becomes a JSON object and another list an array, so the additional pair around the
// attachment makes an array of one object.
std::string claude_export() {
  return json::array({claude_conversation(
                          "k-1", "Resumen con Claude",
                          {{{"sender", "human"}, {"text", "Resume el texto"}, {"created_at", "2024-03-01T10:00:00Z"},
                            {"attachments", {{{"file_name", "notas.txt"}, {"extracted_content", "Texto de las notas"}}}}},
                           {{"sender", "assistant"}, {"created_at", "2024-03-01T10:00:05Z"},
                            {"content", {{{"type", "thinking"}, {"thinking", "Leo las notas"}}, {{"type", "text"}, {"text", "Es un resumen."}}}}}})})
      .dump();
}

// These follow the hand's helpers in the same script, so a body must not declare these names
// again. A lookup that finds nothing gives null or undefined, which lets `until` go on waiting.
// `inside` also wants a box with a size, so an element that is not drawn does not pass for one in
// view.
constexpr const char* kImportHelpers = R"js(
  const notice = () => document.querySelector(".import-notice");
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name")?.textContent === name);
  const menuItem = (text) => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === text);
  const inside = (node) => { const r = node.getBoundingClientRect(); return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; };
)js";

class HistoryImportWindowTest : public HandSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  // Only scripts sent through here know the import helpers. `press` goes straight to `page`, which
  // is why the element expressions given to it spell out their queries in full.
  json run(AppProcess& app, const std::string& body) { return page(app, std::string(kImportHelpers) + body); }

  // Archivo › Importar historial… (in the language shown), pressed by the hand.
  void import_from_menu(AppProcess& app, const std::string& file_menu, const std::string& item) {
    // The label goes through json's dump to become a quoted JavaScript string, whatever characters
    // it holds. The text must match whole, so the caller gives the label in the language shown.
    press(app, fmt::format(R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === {}))", json(file_menu).dump()),
          file_menu);
    // The item counts only inside an open menu, so the script waits for the press above to have
    // opened it. The expression may hold an `await` because `press` puts it among the arguments of
    // a call in an async script.
    press(app, fmt::format(R"(await until(() => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === {}), "the item"))",
                           json(item).dump()),
          item);
  }
  // The result's sentence once the import ended, with whether the notice is wholly in view.
  json result(AppProcess& app, const std::string& starts) {
    // The prefix tells a new result from the one before it, which may still be on the page: "Se
    // importó" does not match a standing "Se importaron 3 chats", nor does "Se importaron 0" match
    // "Se importó 1 chat.". The doubled braces are fmt's way of writing single ones.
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
  // chat.html holds no chats, so the three counted in the result come from conversations.json.
  write_zip(chatgpt, {{"chat.html", "<html></html>"}, {"conversations.json", chatgpt_export()}});
  const fs::path claude = exports.path() / "conversations.json";
  write_file(claude, claude_export());
  // The chooser's seam is given one path for each import, in the order the test makes them: the
  // ZIP, Claude's JSON, the same ZIP again. An import added or moved below needs this list changed
  // with it.
  AppProcess app(x_.display(), home_.path(), {},
                 environment(json{{"pick", {chatgpt.string(), claude.string(), chatgpt.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, size.width, size.height);
  page(app, "await putTourAside(); return true;");

  import_from_menu(app, "Archivo", "Importar historial…");
  // The prefix fits both the singular and the plural sentence, so a wrong count shows up in the
  // comparison below with its text, not as a wait that runs out.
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
  // The blocks come in the order of the nodes: the code, then the output. "4" is bold because the
  // answer's text is "**4**". The parentheses around the braced value keep the macro from
  // splitting it at its commas.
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
  // The heading is waited for first, so that the answer read is not that of the chat shown before.
  // `beside` tells that the version mark sits in the assistant's message and not in the
  // question's.
  const auto branch_state = [&] {
    return run(app, R"js(
      await until(() => document.querySelector(".conversation-heading")?.textContent.includes("Nombre para un gato"), "the chat");
      const answer = await until(() => document.querySelector(".message.assistant .message-body"), "the answer");
      const mark = await until(() => document.querySelector(".version-switch"), "the version mark");
      return {answer: answer.textContent.trim(), mark: mark.getAttribute("aria-label"), beside: !!mark.closest(".message.assistant")};)js");
  };
  EXPECT_EQ(branch_state(), (json{{"answer", "Pelusa"}, {"mark", "Versión 2 de 2"}, {"beside", true}}));
  press(app, R"(document.querySelector(".version-switch .version-previous"))", "Versión anterior");
  // The answer's text is waited for before the mark is read, since the press takes effect in the
  // page some time after it is sent.
  EXPECT_EQ(run(app, R"js(
    await until(() => document.querySelector(".message.assistant .message-body")?.textContent.trim() === "Michi", "the other answer");
    return document.querySelector(".version-switch").getAttribute("aria-label");)js"),
            "Versión 1 de 2");
  screenshot("import-" + size.name() + "-chatgpt-branch.png");

  // Claude's export, then the ChatGPT one again.
  import_from_menu(app, "Archivo", "Importar historial…");
  EXPECT_EQ(result(app, "Se importó")["text"], "Se importó 1 chat.");
  import_from_menu(app, "Archivo", "Importar historial…");
  // The three are the same chats as before, the archived one among them, and the branched one
  // counts as known although its other answer was chosen in between.
  EXPECT_EQ(result(app, "Se importaron 0")["text"], "Se importaron 0 chats; 3 ya estaban.");
  screenshot("import-" + size.name() + "-again.png");

  // Claude's chat, its thinking and its attachment folded, read in English and in Portuguese.
  press(app, R"(await until(() => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name")?.textContent === "Resumen con Claude")?.querySelector(".conversation-select"), "Claude's chat"))",
        "Claude's chat");
  // The steps count from the language in use: one down from Spanish is English, and one more from
  // there is Brazilian Portuguese. A change in the order of the list changes these numbers.
  choose_language(app, 1, "en");
  const json english = run(app, R"js(
    await until(() => document.querySelectorAll(".imported-folded").length === 2, "the folded sections");
    return [...document.querySelectorAll(".imported-folded summary")].map((s) => s.textContent);)js");
  // Two plain strings in braces make a JSON array, in the page's order: the question's attachment,
  // then the answer's reasoning. The label is translated and the file's name is not.
  EXPECT_EQ(english, (json{"Attachment: notas.txt", "Reasoning"}));
  screenshot("import-" + size.name() + "-claude-english.png");
  choose_language(app, 1, "pt-BR");
  const json portuguese = run(app, R"js(
    await until(() => document.querySelector(".imported-folded summary")?.textContent.startsWith("Anexo"), "Portuguese");
    return [...document.querySelectorAll(".imported-folded summary")].map((s) => s.textContent);)js");
  EXPECT_EQ(portuguese, (json{"Anexo: notas.txt", "Raciocínio"}));
  screenshot("import-" + size.name() + "-claude-portuguese.png");
}

// A red picture of 24 × 16 pixels, as a ZIP of an export holds an uploaded one.
const std::string kPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x18\x00\x00\x00\x10\x08\x02\x00\x00"
    "\x00\x83\x46\x28\xc2\x00\x00\x00\x1a\x49\x44\x41\x54\x78\xda\x63\xb8\x60\x60\x40\x15\xc4\x30\x6a\xd0\xa8\x41\xa3"
    "\x06\x8d\x1a\x44\x19\x02\x00\x71\x8f\xc8\x10\xf5\xd5\x34\x3f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    83);

// The app is optional because each test first chooses its seams and writes its files, and `start`
// then launches it. The exports folder is declared before the app, so it is removed after the app
// is destroyed.
class HistoryImportDropWindowTest : public FileDragSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  // The store is seeded before the process is made, so that the app finds the chat in its home
  // when it starts. That chat, c1, is the one the last test counts besides the imported ones.
  void start(const json& seams = json::object()) {
    seed_store({question_and_answer("c1", "Presupuesto", "¿Qué falta del presupuesto?", "Falta el acta de la reunión.")});
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(seams, fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(60s));
    page(*app_, "await putTourAside(); return true;");
    sized(*app_, GetParam().width, GetParam().height);
  }
  json run(const std::string& body) { return page(*app_, std::string(kImportHelpers) + body); }

  TempDir exports_;
  std::optional<AppProcess> app_;
};

TEST_P(HistoryImportDropWindowTest, AnExportDroppedOnTheChatIsImportedWithItsPictures) {
  start();
  const std::string size = GetParam().name();
  const json photo{{"content_type", "multimodal_text"},
                   {"parts", {{{"content_type", "image_asset_pointer"}, {"asset_pointer", "file-service://file-Red1"}}, "¿De qué color es?"}}};
  const json chat = chatgpt_conversation("conv-photo", "Color de la foto",
                                         {{.id = "root", .children = {"u"}},
                                          {.id = "u", .parent = "root", .children = {"a"}, .role = "user", .time = 1700000001, .content = photo},
                                          {.id = "a", .parent = "u", .role = "assistant", .text = "Es roja.", .time = 1700000002}},
                                         "a");
  // `canonical` wants a path that exists, so it resolves the folder, and the name of the ZIP, not
  // written yet, is added after.
  const fs::path file = fs::canonical(exports_.path()) / "chatgpt-export.zip";
  // The picture's entry begins with the id in the message's asset pointer, file-Red1. What follows
  // the id, "foto roja.png", is the name expected in the picture's alternative text.
  write_zip(file, {{"conversations.json", json::array({chat}).dump()}, {"file-Red1-foto roja.png", kPicture}});

  drag_files(*app_, {file}, R"(document.querySelector(".composer textarea"))", "import-drop-over-" + size + ".png");
  const json result = run(R"js(
    const shown = await until(() => notice()?.textContent.startsWith("Se import") && notice(), "the result");
    return {text: shown.querySelector("span").textContent, attached: document.querySelectorAll(".attachment-chips li").length};)js");
  // The drop lands on the message box, so the count of attachment chips shows that the ZIP was
  // imported and not attached to the message being written.
  EXPECT_EQ(result, (json{{"text", "Se importó 1 chat."}, {"attached", 0}}));

  press(*app_, R"(button(document.querySelector(".import-notice"), "Abrir el primer chat importado"))", "Abrir el primer chat importado");
  const json picture = run(R"js(
    await until(() => document.querySelector(".conversation-heading")?.textContent.includes("Color de la foto"), "the chat");
    const image = await until(() => { const i = document.querySelector(".message.user .media-card img"); return i?.complete && i.naturalWidth > 0 && i; }, "the picture");
    const box = image.getBoundingClientRect();
    return {alt: image.alt, width: image.naturalWidth, height: image.naturalHeight, drawn: box.width > 0 && box.height > 0,
            text: document.querySelector(".message.user .message-body").textContent.trim(),
            missing: document.querySelectorAll(".message.user .imported-missing").length};)js");
  // The script waited for `complete` and a natural width above zero, as a browser also calls a
  // picture that failed to load complete. The 24 by 16 are the picture's own pixels, and `drawn`
  // says that it takes up room in the page.
  EXPECT_EQ(picture, (json{{"alt", "Imagen importada: foto roja.png"}, {"width", 24}, {"height", 16}, {"drawn", true},
                           {"text", "¿De qué color es?"}, {"missing", 0}}));
  screenshot("import-drop-" + size + "-picture.png");
  EXPECT_EQ(app_->close_main_window(30s), std::optional<int>(0));
}

TEST_P(HistoryImportDropWindowTest, DetenerHalfWayKeepsWholeChatsAndSaysHowMany) {
  // Five batches; the test build holds the import after the first until it is stopped.
  constexpr int kChats = 1000;
  json all = json::array();
  // Each chat has its own id and name, so none counts as a duplicate of another. The 2 gives the
  // four messages that the end of the test looks for in each.
  for (int i = 0; i < kChats; ++i) all.push_back(chatgpt_simple("conv-" + std::to_string(i), "Chat " + std::to_string(i), 2, 1600000000.0 + i));
  const fs::path file = exports_.path() / "grande.json";
  write_file(file, all.dump());
  start(json{{"pick", {file.string()}}, {"import_hold", true}});
  const std::string size = GetParam().name();

  press(*app_, R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === "Archivo"))", "Archivo");
  press(*app_, R"(await until(() => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === "Importar historial…"), "the item"))",
        "Importar historial…");
  // Once chats have come in, and not all: "Detener" pressed by the hand.
  const json under_way = run(R"js(
    const progress = await until(() => { const t = notice()?.textContent ?? ""; const m = t.match(/Importando chats: ([\d.]+) de/); return m && Number(m[1].replace(/\./g, "")) > 0 && t; }, "chats coming in");
    return progress;)js");
  // `page` answers null when its script fails. Stopping here keeps the test from pressing on with
  // no import under way, and the same check on the stop's sentence comes before `get`, which
  // throws on a value that is not a string.
  ASSERT_TRUE(under_way.is_string()) << under_way.dump();
  screenshot("import-" + size + "-under-way.png");
  press(*app_, R"(button(document.querySelector(".import-notice"), "Detener"))", "Detener");
  const json stopped = run(R"js(
    const shown = await until(() => notice()?.textContent.includes("Importación detenida") && notice(), "the stop");
    return shown.querySelector("span").textContent;)js");
  ASSERT_TRUE(stopped.is_string()) << stopped.dump();
  screenshot("import-" + size + "-stopped.png");
  const std::string sentence = stopped.get<std::string>();
  std::smatch found;
  // The pattern is anchored at both ends, so the whole sentence must match, in the singular or the
  // plural. The accented letter stands in an alternation because it takes more than one byte in
  // UTF-8, and a bracketed set would match one byte at a time.
  ASSERT_TRUE(std::regex_search(sentence, found, std::regex("^Se import(?:ó|aron) ([\\d.]+) chats?\\. Importación detenida: se guardaron los chats ya importados\\.$")))
      << sentence;
  std::string digits = found[1].str();
  // The dot groups thousands: "1.000" becomes "1000", where `stoul` on the text as shown would
  // stop at the dot and give 1.
  std::erase(digits, '.');
  const std::size_t told = std::stoul(digits);
  EXPECT_GT(told, 0u);
  // A count below the thousand shows that the import ended before the file did.
  EXPECT_LT(told, static_cast<std::size_t>(kChats));
  // The app is closed before its store is read, so the files are no longer being written.
  EXPECT_EQ(app_->close_main_window(30s), std::optional<int>(0));

  // The store holds the chat it started with and every chat told, each whole.
  const auto stored = vertex::read_stored_store(home_.path() / ".kavro/private-r8");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // The one more is c1: with 200 chats told, the store must hold 201.
  ASSERT_EQ(stored->conversations.size(), told + 1);
  for (const records::Conversation& chat : stored->conversations) {
    // c1 was seeded and not imported, so the four messages expected below do not apply to it.
    if (chat.id == "c1") continue;
    EXPECT_EQ(chat.messages.size(), 4u) << chat.name;
    EXPECT_TRUE(stored->chat_metadata.contains(chat.id)) << chat.name;
  }
}

// The size's name becomes part of the test's name, so it must be unique and keep to the characters
// gtest allows there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TriedSizes, HistoryImportDropWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

// Each fixture needs its own instantiation, as gtest runs no TEST_P without one.
INSTANTIATE_TEST_SUITE_P(TriedSizes, HistoryImportWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
