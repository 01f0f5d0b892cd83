// The chat screen in the real window under Xvfb, as a person uses it: the cloud connection
// accepted from its card on a first start and the answer rated and unrated, "Nuevo chat" and a
// message sent at once making one chat that holds the message, a turn whose file
// writes wait for the person's approval, one card each, before the turn goes on and its report
// opens by itself, with its work log showing how each write ended and undoing one, also after a
// reload, and a message dictated through WebKit's simulated microphone once the person allows it
// natively.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "common/base64.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <cstdint>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kWaitForPage: typing into the composer as a person does, and finding a
// button by its text.
constexpr const char* kPageHelpers = R"(
  const type = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
)";

// After kPageHelpers: the answer's work log, its operations opened as a person opens them, each
// with its path and drawn state; whether anything in it still waits; and whether an operation's
// "Deshacer" is drawn where a click reaches it.
constexpr const char* kWorkLog = R"(
  const log = () => document.querySelector(".message.assistant .turn-process");
  const opened = () => {
    for (const group of log()?.querySelectorAll(".step-group, .operation-trace") ?? []) group.open = true;
    return [...(log()?.querySelectorAll(".operation-trace") ?? [])];
  };
  const trace = (path) => opened().find((node) => node.querySelector("summary").textContent.includes(path));
  const traces = () => opened().map((node) => ({
    path: ["notas.txt", "borrador.txt", "informe-final.md"].find((path) => node.querySelector("summary").textContent.includes(path)) ?? "",
    state: node.querySelector("summary small").dataset.state,
  }));
  const waiting = () => !!log().querySelector(".step-spinner") || /Esperando|Espera autorización|Acción en curso/.test(log().innerText);
  const undoReachable = (path) => {
    const undo = button(trace(path), "Deshacer");
    if (!undo || undo.disabled) return false;
    undo.scrollIntoView({block: "center"});
    const box = undo.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && undo.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
  };
)";

class ChatViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    write_file(home_.path() / "adc.json", R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  }

  // A store as the program leaves it; `consent` says whether the connection was accepted earlier.
  void seed_store(bool consent) {
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.consent = consent;
    fs::create_directories(home_.path() / ".kavro/private-r8");
    write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  }

  std::map<std::string, std::string> environment(const json& seams) {
    return {{"KAVRO_TEST_SEAMS", seams.dump()}, {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}};
  }

  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  // Screenshots `name`-1024x700.png and `name`-1600x1000.png of the window at those two sizes.
  void look_at(AppProcess& app, const std::string& name) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    for (const auto& [width, height] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
      ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
      auto sized = app.script(std::string(kWaitForPage) + fmt::format(R"(
        await until(() => innerWidth === {} && innerHeight === {}, "the window's new size", () => innerWidth + "x" + innerHeight);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return true;
      )", width, height));
      ASSERT_TRUE(sized && sized->contains("ok")) << (sized ? sized->dump() : "no answer");
      screenshot(fmt::format("{}-{}x{}.png", name, width, height));
    }
  }

  XvfbServer x_;
  TempDir home_;
  peers::CloudFake fake_{vertex::configured_identity().principal};
};

TEST_F(ChatViewWindowTest, AFirstStartAcceptsTheConnectionFromItsCardAndTheNextMessageIsAnsweredAndRated) {
  seed_store(false);
  // No credentials yet: the person has not signed in on this computer.
  fs::rename(home_.path() / "adc.json", home_.path() / "adc.later");
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Conectado: ya puedo responder.")}, "STOP", 30)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"hosts", fake_.host_map_entries()}}));
  ASSERT_TRUE(app.wait_ready(60s));
  auto refused = app.script(std::string(kWaitForPage) + kPageHelpers + kPutTourAside + R"(
    await putTourAside();
    await until(() => document.querySelector(".connection-card"), "the connection card");
    const card = document.querySelector(".connection-card");
    const before = {
      heading: card.querySelector("h3").textContent,
      keeps: card.querySelector("input[type=checkbox]").checked,
      signIn: card.querySelector(".connection-sign-in").textContent,
    };
    button(card, "Aceptar y conectar Google Cloud").click();
    await until(() => card.querySelector("[role=alert]"), "the card to say why");
    return {...before, failure: card.querySelector("[role=alert]").textContent};
  )", 60s);
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->contains("ok")) << refused->dump();
  EXPECT_EQ((*refused)["ok"], (json{{"heading", "Google Cloud · Vertex AI"},
                                    {"keeps", true},
                                    {"signIn", "Antes de conectar, inicia sesión una vez con la cuenta you@example.com (proyecto your-cloud-project) en una terminal: gcloud auth application-default login"},
                                    {"failure", "Inicia sesión una vez con gcloud auth application-default login"}}));
  look_at(app, "connection-card-sign-in");

  // Signed in as the card says: the same button now connects, and the card says it is ready.
  fs::rename(home_.path() / "adc.later", home_.path() / "adc.json");
  auto accepted = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    const card = document.querySelector(".connection-card");
    button(card, "Aceptar y conectar Google Cloud").click();
    await until(() => card.querySelector("[role=status]"), "the card to say the connection is ready");
    return {ready: card.querySelector("[role=status]").textContent, failure: !!card.querySelector("[role=alert]")};
  )", 60s);
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(accepted->contains("ok")) << accepted->dump();
  EXPECT_EQ((*accepted)["ok"], (json{{"ready", "La conexión está lista. Ya puedes escribir tu mensaje."}, {"failure", false}}));
  look_at(app, "connection-card-ready");

  auto answered = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    type("¿Me oyes?");
    await until(() => [...document.querySelectorAll(".message.assistant .message-body")]
        .some((node) => node.textContent.includes("ya puedo responder")) && !document.querySelector(".pending-turn"), "the answer");
    return {card: !!document.querySelector(".connection-card"), alert: document.querySelector(".alert")?.textContent ?? ""};
  )", 60s);
  ASSERT_TRUE(answered);
  ASSERT_TRUE(answered->contains("ok")) << answered->dump();
  EXPECT_EQ((*answered)["ok"], (json{{"card", false}, {"alert", ""}}));

  // "Me gusta" pressed once it takes presses (the answer typed out whole), and pressed again as soon
  // as it shows pressed, takes the rating away.
  auto rated = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    const like = () => document.querySelector('.message.assistant .message-actions [aria-label="Me gusta; valoración local"]');
    await until(() => like() && !like().disabled, "Me gusta taking a press");
    like().click();
    await until(() => like().getAttribute("aria-pressed") === "true", "the rating shown");
    const stored = async () => (await window.__KAVRO_IPC__.invoke("vertex_snapshot", {})).conversations[0].messages[1].feedback?.vote ?? "none";
    const first = await stored();
    like().click();
    await until(() => like().getAttribute("aria-pressed") === "false" && !document.querySelector(".chat-column[aria-busy=true]"), "the rating taken away");
    return [first, await stored()];
  )", 90s);
  ASSERT_TRUE(rated);
  ASSERT_TRUE(rated->contains("ok")) << rated->dump();
  EXPECT_EQ((*rated)["ok"], (json{"up", "none"}));
  app.send(json{{"id", "close"}, {"close", "main"}});
  EXPECT_EQ(app.wait_exit(15s), std::optional<int>(0));
  const json saved = json::parse(kavro::testing::read_store_file(home_.path() / ".kavro/private-r8/gateway-r7.json"));
  EXPECT_EQ(saved["consent"], true);
  EXPECT_EQ(saved["conversations"][0]["messages"][0]["content"], "¿Me oyes?");
  EXPECT_EQ(saved["conversations"][0]["messages"][1]["feedback"], nullptr);
}

// "Nuevo chat" and a message sent at once, before the new chat is answered, from an empty store
// and again with a chat shown: each time one new chat holds the message, and the chat shown before
// keeps only its own. Then a chat opened from another view asks the back-end for the whole store
// once (the commands the page posts to the shell are counted on their way).
TEST_F(ChatViewWindowTest, ANewChatAndAMessageSentAtOnceMakeOneChatThatHoldsTheMessage) {
  seed_store(true);
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"hosts", fake_.host_map_entries()}}));
  ASSERT_TRUE(app.wait_ready(60s));
  constexpr const char* kQuickSend = R"(
    const rows = () => [...document.querySelectorAll(".conversation-row")];
    const shown = () => [...document.querySelectorAll(".message.user .message-body")].map((node) => node.textContent.trim());
    const store = async () => (await window.__KAVRO_IPC__.invoke("vertex_snapshot", {})).conversations
        .map((chat) => chat.messages.filter((message) => message.role === "user").map((message) => message.content));
    const quickSend = async (text, chats) => {
      document.querySelector(".new-chat").click();
      type(text);
      await until(() => rows().length >= chats && shown().includes(text) && document.querySelector(".message.assistant .message-body")
          && !document.querySelector(".pending-turn"),
          "the answer in the new chat", () => JSON.stringify({rows: rows().length, shown: shown()}));
      return {rows: rows().length, selectedRows: document.querySelectorAll(".conversation-row.selected").length, shown: shown(), store: await store()};
    };
  )";
  auto first = app.script(std::string(kWaitForPage) + kPageHelpers + kPutTourAside + kQuickSend + R"(
    await putTourAside();
    return await quickSend("Primer mensaje", 1);
  )", 90s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->contains("ok")) << first->dump();
  EXPECT_EQ((*first)["ok"], (json{{"rows", 1}, {"selectedRows", 1}, {"shown", {"Primer mensaje"}}, {"store", {{"Primer mensaje"}}}}));

  auto second = app.script(std::string(kWaitForPage) + kPageHelpers + kQuickSend + R"(
    return await quickSend("Segundo mensaje", 2);
  )", 90s);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->contains("ok")) << second->dump();
  const json both = (*second)["ok"]["store"];
  EXPECT_EQ((*second)["ok"]["rows"], 2) << second->dump();
  EXPECT_EQ((*second)["ok"]["shown"], (json{"Segundo mensaje"})) << second->dump();
  EXPECT_EQ(both.size(), 2u) << second->dump();
  EXPECT_TRUE(std::ranges::count(both, json{"Primer mensaje"}) == 1 && std::ranges::count(both, json{"Segundo mensaje"}) == 1) << second->dump();
  look_at(app, "chat-quick-send");

  // The first chat, opened from the projects view, is drawn from the one answer of its selection.
  auto opened = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    const port = window.webkit.messageHandlers.kavro;
    const post = port.postMessage;
    const posted = [];
    port.postMessage = function (body) { posted.push(body.cmd); return post.call(port, body); };
    document.querySelector('.rail-button[aria-label="Proyectos"]').click();
    await until(() => !document.querySelector(".chat-workspace"), "the projects view");
    const row = [...document.querySelectorAll(".conversation-row")].find((node) => !node.classList.contains("selected"));
    row.querySelector(".conversation-select").click();
    await until(() => [...document.querySelectorAll(".message.user .message-body")].some((node) => node.textContent.includes("Primer mensaje")),
        "the first chat");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    port.postMessage = post;
    return posted.filter((cmd) => cmd === "vertex_snapshot" || cmd === "vertex_manage");
  )", 60s);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->contains("ok")) << opened->dump();
  EXPECT_EQ((*opened)["ok"], (json{"vertex_manage"}));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

TEST_F(ChatViewWindowTest, ProposedWritesWaitForTheirCardsAndTheLastApprovalResumesTheTurnAndOpensItsReport) {
  seed_store(true);
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  const auto write = [](std::string path, std::string text) {
    return peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", std::move(path)}, {"text", std::move(text)}});
  };
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Preparo tres archivos."), write("notas.txt", "uno\n"),
                                        write("borrador.txt", "no\n"), write("informe-final.md", "# Informe\n\nTodo en orden.\n")},
                                       "STOP", 80)}));
  const json seams{{"hosts", fake_.host_map_entries()}, {"pick", {folder.string()}}};
  AppProcess app(x_.display(), home_.path(), {}, environment(seams));
  ASSERT_TRUE(app.wait_ready(60s));
  // The chat's side data (the agent's snapshot with its approvals) loads together with the chat's
  // attachments; without the attachment commands nothing of it loads.
  auto intake = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    try { await window.__KAVRO_IPC__.invoke("intake_snapshot", {id: "c0"}); return ""; } catch (error) { return error.code; }
  )");
  ASSERT_TRUE(intake);
  if ((*intake)["ok"] == "COMMAND_NOT_BUILT") {
    EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
    GTEST_SKIP() << "the attachment commands are not built yet";
  }

  auto proposed = app.script(std::string(kWaitForPage) + kPageHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])') && document.querySelector(".new-chat-folder"), "the new chat");
    document.querySelector(".new-chat-folder").click();
    await until(() => document.querySelector(".new-chat-folder").title !== "Elige la carpeta de trabajo", "the folder");
    type("Escribe las notas y el informe");
    await until(() => document.querySelectorAll(".approval-card").length === 3 && !document.querySelector(".pending-turn"), "three approval cards");
    return [...document.querySelectorAll(".approval-card")].map((card) => ({
      ask: card.querySelector(".approval-ask").textContent,
      target: card.querySelector(".approval-target").textContent,
      root: card.querySelector(".approval-root").textContent,
      changes: card.querySelector("details summary").textContent,
    }));
  )", 90s);
  ASSERT_TRUE(proposed);
  ASSERT_TRUE(proposed->contains("ok")) << proposed->dump();
  const std::string root = "Carpeta de trabajo: " + folder.string();
  const std::string ask = "Guardar los cambios en el archivo indicado.";
  EXPECT_EQ((*proposed)["ok"], (json{{{"ask", ask}, {"target", "notas.txt"}, {"root", root}, {"changes", "Ver cambios"}},
                                     {{"ask", ask}, {"target", "borrador.txt"}, {"root", root}, {"changes", "Ver cambios"}},
                                     {{"ask", ask}, {"target", "informe-final.md"}, {"root", root}, {"changes", "Ver cambios"}}}));
  screenshot("chat-approvals.png");
  const std::size_t asked = fake_.peer().received("generate").size();

  // Allowing one writes it and asks the service nothing; a denial writes nothing.
  auto first = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    const card = (name) => [...document.querySelectorAll(".approval-card")].find((node) => node.querySelector(".approval-target").textContent === name);
    button(card("notas.txt"), "Permitir").click();
    await until(() => !card("notas.txt") && !document.querySelector(".chat-column[aria-busy=true]"), "the first decision");
    button(card("borrador.txt"), "Rechazar").click();
    await until(() => !card("borrador.txt") && !document.querySelector(".chat-column[aria-busy=true]"), "the denial");
    return document.querySelectorAll(".approval-card").length;
  )", 60s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->contains("ok")) << first->dump();
  EXPECT_EQ((*first)["ok"], 1);
  EXPECT_EQ(read_file(folder / "notas.txt"), "uno\n");
  EXPECT_FALSE(fs::exists(folder / "borrador.txt"));
  EXPECT_EQ(fake_.peer().received("generate").size(), asked);

  // The last approval resumes the turn; once it ends, the report opens in the side panel.
  auto last = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    button(document.querySelector(".approval-card"), "Permitir").click();
    await until(() => !document.querySelector(".approval-card") && !document.querySelector(".pending-turn")
        && !document.querySelector(".chat-column[aria-busy=true]")
        && [...document.querySelectorAll("[role=tab], .resource-tab")].some((tab) => (tab.title + tab.textContent).includes("informe-final.md")), "the report's tab");
    return true;
  )", 90s);
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->contains("ok")) << last->dump();
  EXPECT_EQ(read_file(folder / "informe-final.md"), "# Informe\n\nTodo en orden.\n");
  EXPECT_GT(fake_.peer().received("generate").size(), asked);
  screenshot("chat-report-opened.png");

  // The answer's work log shows each write as it ended, with its undo; so does the page loaded
  // afresh, where the undo takes the approved note away again.
  const json settled{{"notas.txt", "COMPLETED"}, {"borrador.txt", "DENIED"}, {"informe-final.md", "COMPLETED"}};
  auto logged = app.script(std::string(kWaitForPage) + kPageHelpers + kWorkLog + R"(
    await until(() => traces().length === 3 && traces().every((trace) => trace.state !== "PENDING"), "the writes settled in the work log", () => JSON.stringify(traces()));
    window.__beforeReload = true;
    const shown = {traces: traces(), waiting: waiting()};
    await until(() => undoReachable("notas.txt"), "the undo within reach", () => log().innerText);
    return shown;
  )", 90s);
  ASSERT_TRUE(logged);
  ASSERT_TRUE(logged->contains("ok")) << logged->dump();
  EXPECT_EQ((*logged)["ok"]["waiting"], false) << logged->dump();
  for (const auto& trace : (*logged)["ok"]["traces"]) EXPECT_EQ(trace["state"], settled[trace["path"].get<std::string>()]) << trace.dump();
  screenshot("chat-work-log.png");

  app.send(json{{"id", "reload"}, {"js", "setTimeout(() => location.reload(), 0); return true;"}, {"window", "main"}});
  std::optional<json> reloaded;
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    reloaded = app.script(std::string(kWaitForPage) + kPageHelpers + kWorkLog + R"(
      if (window.__beforeReload) return "before";
      await until(() => traces().length === 3 && traces().every((trace) => trace.state !== "PENDING"), "the reloaded work log", () => JSON.stringify(traces()));
      const shown = {traces: traces(), waiting: waiting()};
      await until(() => undoReachable("notas.txt"), "the undo within reach", () => log().innerText);
      button(trace("notas.txt"), "Deshacer").click();
      await until(() => trace("notas.txt").querySelector("small").dataset.state === "REVERTED" && !document.querySelector(".chat-column[aria-busy=true]"), "the undo");
      return {...shown, undone: !button(trace("notas.txt"), "Deshacer")};
    )", 150s);
    if (reloaded && reloaded->contains("ok") && (*reloaded)["ok"] != "before") break;
  }
  ASSERT_TRUE(reloaded);
  ASSERT_TRUE(reloaded->contains("ok")) << reloaded->dump();
  EXPECT_EQ((*reloaded)["ok"]["waiting"], false) << reloaded->dump();
  EXPECT_EQ((*reloaded)["ok"]["undone"], true) << reloaded->dump();
  for (const auto& trace : (*reloaded)["ok"]["traces"]) EXPECT_EQ(trace["state"], settled[trace["path"].get<std::string>()]) << trace.dump();
  EXPECT_FALSE(fs::exists(folder / "notas.txt"));
  EXPECT_EQ(read_file(folder / "informe-final.md"), "# Informe\n\nTodo en orden.\n");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// The scheduled tasks of a chat, in its side panel: an empty first-run field shows only the names
// of its parts, never a date as if one were set; a create with a field left blank is answered by
// the panel itself in the interface's language (the browser's own check would stop the submission
// before the panel ever saw it); and a created task's line gives its time and state as the
// interface writes them, whatever the machine's locale is.
TEST_F(ChatViewWindowTest, TheScheduledTasksPanelChecksItsOwnFormAndWritesTimesAndStatesInTheInterfaceLanguage) {
  seed_store(true);
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"hosts", fake_.host_map_entries()}}));
  ASSERT_TRUE(app.wait_ready(60s));
  constexpr const char* kPanel = R"(
    const panel = () => document.querySelector(".schedule-panel");
    const alertText = () => panel().querySelector("[role=alert]")?.textContent ?? "";
    const submit = () => button(panel(), "Crear tarea autorizada").click();
    const fill = (field, value) => {
      const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
          : field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(prototype, "value").set.call(field, value);
      field.dispatchEvent(new Event("input", {bubbles: true}));
      field.dispatchEvent(new Event("change", {bubbles: true}));
    };
  )";
  auto opened = app.script(std::string(kWaitForPage) + kPageHelpers + kPutTourAside + kPanel + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    document.querySelector('.chat-menu [title="Opciones de la conversación"]').click();
    await until(() => button(document.querySelector(".chat-menu-items") ?? document.body, "Programar tarea"), "the chat menu");
    button(document.querySelector(".chat-menu-items"), "Programar tarea").click();
    await until(() => panel() && !button(panel(), "Crear tarea autorizada").disabled, "the scheduled tasks panel");
    // The parts of the first run as drawn: each shows its own name, and each lies in the panel.
    const box = panel().getBoundingClientRect();
    return [...panel().querySelectorAll(".schedule-first select")].map((select) => {
      const part = select.getBoundingClientRect();
      const inside = part.width > 0 && part.left >= box.left && part.right <= box.right;
      return select.selectedOptions[0].textContent + (inside ? "" : ", outside the panel");
    });
  )", 60s);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->contains("ok")) << opened->dump();
  EXPECT_EQ((*opened)["ok"], (json{"Día", "Mes", "Año", "Hora", "Minuto"}));
  look_at(app, "schedule-panel-empty");

  auto checked = app.script(std::string(kWaitForPage) + kPageHelpers + kPanel + R"(
    submit();
    await until(() => alertText(), "the panel's own answer to a blank form");
    const blank = alertText();
    fill(panel().querySelector("textarea"), "Resume mis correos de ayer");
    submit();
    await until(() => alertText() !== blank, "the panel's answer to a form without its first run");
    return [blank, alertText()];
  )", 60s);
  ASSERT_TRUE(checked);
  ASSERT_TRUE(checked->contains("ok")) << checked->dump();
  EXPECT_EQ((*checked)["ok"], (json{"Escribe qué debe hacer KAVRO.", "Elige la fecha y la hora de la primera ejecución."}));
  EXPECT_TRUE(fake_.peer().received("generate").empty());

  auto created = app.script(std::string(kWaitForPage) + kPageHelpers + kPanel + R"(
    const day = new Date();
    day.setDate(day.getDate() + 2);
    const choose = (name, value) => fill(panel().querySelector(`.schedule-first select[aria-label="${name}"]`), String(value));
    choose("Año", day.getFullYear());
    choose("Mes", day.getMonth() + 1);
    choose("Día", day.getDate());
    choose("Hora", 9);
    choose("Minuto", 0);
    await until(() => !panel().querySelector(".schedule-first select.unset"), "the five choices taken");
    submit();
    // The list is polled apart from the create's answer: the task may be listed a moment before
    // the form takes its refusal away.
    await until(() => panel().querySelector(".schedule-task span") && !alertText(), "the created task", () => alertText());
    return {line: panel().querySelector(".schedule-task span").textContent, alert: alertText()};
  )", 60s);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->contains("ok")) << created->dump();
  const std::string line = (*created)["ok"]["line"];
  EXPECT_EQ((*created)["ok"]["alert"], "");
  // "17 dic 2026, 9:00 · Lista · Autorizada en esta sesión": the day, the month's Spanish
  // abbreviation and a 24-hour time, never the machine's "12/17/2026, 9:00:00 AM" nor a raw state.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{1,2} [a-z]{3,4}\.? \d{4}, 9:00 · Lista · Autorizada en esta sesión)"))) << line;
  look_at(app, "schedule-panel-task");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// The little-endian number of `size` bytes at `offset`.
std::uint32_t little_endian(const std::string& bytes, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

TEST_F(ChatViewWindowTest, ADictatedMessageAsksForTheMicrophoneNativelyAndSendsItsTranscript) {
  seed_store(true);
  // Refused in the system's box: the control says so and records nothing. The web view keeps a
  // refusal for its pages, so the allowed dictation runs in a second start of another user.
  {
    TempDir refusing;
    fs::create_directories(refusing.path() / ".kavro");
    fs::copy(home_.path() / ".kavro", refusing.path() / ".kavro", fs::copy_options::recursive);
    AppProcess app(x_.display(), refusing.path(), {}, environment(json{{"hosts", fake_.host_map_entries()}, {"dialogs", {"no"}}}));
    ASSERT_TRUE(app.wait_ready(60s));
    auto refused = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
      document.querySelector(".new-chat").click();
      await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])') && !document.querySelector(".inline-dictation button").disabled,
                  "the new chat");
      document.querySelector(".inline-dictation button").click();
      await until(() => document.querySelector(".dictation-error"), "the refusal");
      return document.querySelector(".dictation-error").textContent;
    )", 60s);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->contains("ok")) << refused->dump();
    EXPECT_EQ((*refused)["ok"], "No se pudo iniciar el micrófono. Revisa el permiso del sistema.");
    EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
  }

  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Te he oído bien.")}, "STOP", 30)}));
  // The cloud model transcribes the recording with a fixed text.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Transcribe literalmente"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Hola desde el dictado")}, "STOP", 12)}));
  const json seams{{"hosts", fake_.host_map_entries()}, {"dialogs", {"yes"}}};
  AppProcess app(x_.display(), home_.path(), {}, environment(seams));
  ASSERT_TRUE(app.wait_ready(60s));
  auto listening = app.script(std::string(kWaitForPage) + kPageHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    const mic = () => document.querySelector(".inline-dictation button");
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])') && !mic().disabled, "the new chat");
    mic().click();
    const seconds = () => Number((/(\d+) s$/.exec(document.querySelector(".listening-status")?.textContent ?? "") ?? [])[1] ?? 0);
    await until(() => seconds() >= 2, "two seconds of dictation");
    return {status: document.querySelector(".listening-status").textContent.replace(/\d+ s$/, ""),
            pressed: mic().getAttribute("aria-pressed"), label: mic().title};
  )", 90s);
  ASSERT_TRUE(listening);
  ASSERT_TRUE(listening->contains("ok")) << listening->dump();
  EXPECT_EQ((*listening)["ok"], (json{{"status", "Escuchando… "}, {"pressed", "true"}, {"label", "Cancelar dictado"}}));
  screenshot("chat-dictation.png");

  auto sent = app.script(std::string(kWaitForPage) + kPageHelpers + R"(
    document.querySelector(".composer-submit.send").click();
    await until(() => [...document.querySelectorAll(".message.assistant .message-body")]
        .some((node) => node.textContent.includes("Te he oído bien.")) && !document.querySelector(".pending-turn"), "the answer");
    return {mine: [...document.querySelectorAll(".message.user .message-body")].map((node) => node.textContent),
            error: document.querySelector(".dictation-error")?.textContent ?? ""};
  )", 60s);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->contains("ok")) << sent->dump();
  EXPECT_EQ((*sent)["ok"], (json{{"mine", {"Hola desde el dictado"}}, {"error", ""}}));
  const auto asked = fake_.peer().received("generate");
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& request) {
    return request.body.find("Hola desde el dictado") != std::string::npos &&
           request.body.find("Transcribe literalmente") == std::string::npos;
  }));

  // One recording went to the transcription: mono 16-bit PCM at 16 kHz, its sizes consistent,
  // at least the two seconds shown, and not silence.
  std::vector<json> recorded;
  for (const auto& request : asked) {
    if (request.body.find("Transcribe literalmente") == std::string::npos) continue;
    recorded.push_back(json::parse(request.body)["contents"][0]["parts"][1]["inlineData"]);
  }
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["mimeType"], "audio/wav");
  const auto wav = common::base64_decode_strict(recorded[0]["data"].get<std::string>());
  ASSERT_TRUE(wav);
  ASSERT_GE(wav->size(), 44u + 2u * 32'000u);
  EXPECT_EQ(wav->substr(0, 4), "RIFF");
  EXPECT_EQ(little_endian(*wav, 4, 4), wav->size() - 8);
  EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ((std::vector<std::uint32_t>{little_endian(*wav, 16, 4), little_endian(*wav, 20, 2), little_endian(*wav, 22, 2),
                                        little_endian(*wav, 24, 4), little_endian(*wav, 28, 4), little_endian(*wav, 32, 2),
                                        little_endian(*wav, 34, 2)}),
            (std::vector<std::uint32_t>{16, 1, 1, 16'000, 32'000, 2, 16}));
  EXPECT_EQ(wav->substr(36, 4), "data");
  EXPECT_EQ(little_endian(*wav, 40, 4), wav->size() - 44);
  EXPECT_EQ(wav->size() % 2, 0u);
  EXPECT_NE(wav->find_first_not_of('\0', 44), std::string::npos);
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
