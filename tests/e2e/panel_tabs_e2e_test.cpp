// The side panel's tabs in the real window, pressed and typed into through XTest as a person's
// hand does: the names of the panel's own tabs follow the interface's language as it changes, the
// open tabs of files that an undo took back show the files as they are now, and a shown tab hears
// of its file changing on disk.
#include "e2e/hand_scene.hpp"
#include "e2e/report_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers for the main panel: its notice line under the tab's header, the line that says
// the shown file changed, and the shown tab's text.
constexpr const char* kPanelHelpers = R"js(
  const mainPanel = () => document.querySelector(".resource-panel:not(.secondary)");
  const notice = () => mainPanel()?.querySelector(":scope > .resource-notice")?.firstChild?.textContent ?? null;
  const changed = () => mainPanel()?.querySelector(".resource-body .resource-changed span")?.textContent ?? null;
  const shownText = () => mainPanel()?.querySelector(".resource-body")?.innerText ?? "";
  const shownTab = () => (mainPanel()?.querySelector(".resource-tab.current [role=tab]")?.textContent ?? "").replace(/^\S+ /, "");
  const resultLink = (file) => [...document.querySelectorAll(".message.assistant .result-link")].find((node) => node.textContent.includes(file));
  const within = (scope, text) => scope && button(scope, text);
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((node) => node.querySelector(".conversation-name").textContent === name);
  // How many file reads the back-end has answered since the page began counting.
  const countReads = () => {
    if (window.__reads !== undefined) return;
    window.__reads = 0;
    const port = window.webkit.messageHandlers.kavro;
    const post = port.postMessage.bind(port);
    port.postMessage = (body) => {
      const answer = post(body);
      if (body.cmd === "agent_preview") answer.finally(() => (window.__reads += 1)).catch(() => undefined);
      return answer;
    };
  };
)js";

class PanelTabsWindowTest : public HandSceneTest {
 protected:
  // Runs `body` after the panel's helpers.
  json panel_script(AppProcess& app, const std::string& body) { return page(app, std::string(kPanelHelpers) + body); }
  // Presses the element that the page script `element` finds, once it is there.
  void press_found(AppProcess& app, const std::string& element, const std::string& what) {
    press(panel_script(app, fmt::format("return await target(await until(() => {}, {}), {});", element, json(what).dump(),
                                        json(what).dump())));
  }
};

records::Conversation plain_chat() {
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Planes";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "Hola"}});
  chat.messages.emplace_back(json{{"role", "assistant"}, {"content", "Hola, ¿en qué te ayudo?"}});
  return chat;
}

// The language is changed in the settings as a person does: the list focused, its entry chosen
// with the arrow keys, the dialog closed with Escape. The panel's two tabs of its own views, and
// the scheduled tasks' tab opened again in Portuguese, read in each language as it is chosen.
TEST_F(PanelTabsWindowTest, ThePanelsOwnTabNamesFollowTheLanguageAsItChanges) {
  seed_store({plain_chat()});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await putTourAside();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the chat");
    return true;)");
  press(app, R"(document.querySelector('.rail-button[data-tour="tasks"]'))", "the rail's scheduled tasks");
  page(app, R"(return await until(() => tabTitles().length === 1, "the scheduled tasks' tab");)");
  press(app, R"(document.querySelector('.conversation-heading [title="Tareas de esta conversación"]'))", "the chat's tasks");
  EXPECT_EQ(page(app, R"(return await until(() => tabTitles().length === 2 && tabTitles(), "two tabs");)"),
            (json{"Programar tarea", "Tareas"}));

  const auto in_language = [&](int steps, const std::string& locale) {
    choose_language(app, steps, locale);
    page(app, R"(return await until(() => !!document.querySelector(".resource-panel"), "the chat again");)");
  };
  in_language(1, "en");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Schedule task", "Tasks"}));
  in_language(1, "pt-BR");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Agendar tarefa", "Tarefas"}));
  press(app, R"(document.querySelector('.rail-button[data-tour="tasks"]'))", "the rail's scheduled tasks");
  EXPECT_EQ(page(app, R"(return await until(() => tabTitles()[1] === "Agendar tarefa" && tabTitles(), "the tab opened again");)"),
            (json{"Tarefas", "Agendar tarefa"}));
  in_language(-2, "es");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Tareas", "Programar tarea"}));
  screenshot("panel-tabs-language-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("panel-tabs-language-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// The page's look at the strip once it has settled, as boxes on the screen: what is wrong with it
// (tabs on more than one row or over each other, a name outside its tab or under its "×", a name
// cut without an ellipsis or on two lines, the shown tab out of the strip's view, the panel or its
// "⋯" past the window's right edge or cut by the panel), each tab's name as its tooltip gives it
// and as assistive technology reads it (what is hidden from it left out), and how many names are cut.
constexpr const char* kStripLook = R"js(
  const spoken = (node) => node.nodeType === Node.TEXT_NODE ? node.data
      : node.getAttribute?.("aria-hidden") === "true" ? "" : [...node.childNodes].map(spoken).join("");
  const stripLook = async () => {
    await settledOn([".resource-strip", ".resource-tab.current", ".resource-panel:not(.secondary)"]);
    const panel = document.querySelector(".resource-panel:not(.secondary)");
    const list = panel.querySelector("[role=tablist]");
    const tabs = [...list.querySelectorAll(".resource-tab")];
    const view = list.getBoundingClientRect();
    const faults = [];
    const boxes = tabs.map((tab) => tab.getBoundingClientRect());
    if (new Set(boxes.map((box) => Math.round(box.top))).size !== 1) faults.push("the tabs on more than one row");
    boxes.forEach((a, i) => boxes.forEach((b, j) => {
      if (j > i && a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) faults.push(`tabs ${i} and ${j} overlap`);
    }));
    let cut = 0;
    const names = tabs.map((tab, i) => {
      const button = tab.querySelector("[role=tab]");
      const name = tab.querySelector(".resource-tab-name");
      const own = button.getBoundingClientRect();
      const text = name.getBoundingClientRect();
      const close = tab.querySelector(".resource-tab-close").getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(name);
      const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      if (text.left < own.left - 0.5 || text.right > own.right + 0.5 || text.top < own.top - 0.5 || text.bottom > own.bottom + 0.5) faults.push(`name ${i} outside its tab`);
      if (text.right > close.left + 0.5) faults.push(`name ${i} under its ×`);
      if (lines !== 1) faults.push(`name ${i} on ${lines} lines`);
      // A name is drawn in one part, or two (its shared start, then what tells it apart): each cut with an ellipsis.
      const parts = [...name.children].filter((part) => part.scrollWidth > part.clientWidth + 1);
      if (parts.length > 0) cut += 1;
      for (const part of parts) {
        const style = getComputedStyle(part);
        if (style.textOverflow !== "ellipsis" || style.overflowX !== "hidden") faults.push(`name ${i} cut without an ellipsis`);
      }
      return {name: button.title, spoken: spoken(button).trim()};
    });
    const shown = panel.querySelector(".resource-tab.current").getBoundingClientRect();
    if (shown.left < view.left - 0.5 || shown.right > view.right + 0.5) faults.push("the shown tab out of the strip's view");
    const edge = panel.getBoundingClientRect();
    if (edge.right > innerWidth + 0.5) faults.push(`the panel ends ${Math.round(edge.right - innerWidth)} px past the window`);
    const row = panel.parentElement.getBoundingClientRect();
    if (edge.right > row.right + 0.5) faults.push(`the panel ends ${Math.round(edge.right - row.right)} px past the chat's row`);
    const more = panel.querySelector(".resource-menu > button").getBoundingClientRect();
    const hit = document.elementFromPoint(Math.min(more.right - 2, innerWidth - 1), (more.top + more.bottom) / 2);
    if (more.right > edge.right + 0.5 || more.right > innerWidth + 0.5 || !hit?.closest(".resource-menu")) faults.push("the ⋯ button cut");
    return {faults, names, cut};
  };
)js";

// Five tabs open in the side panel, one of them a long report's name: at each size the person
// meets, two windows side by side included, and in English and Portuguese, the strip is one row of
// tabs whose names are cut cleanly, each named whole on hover and to assistive technology, with
// the shown tab and the panel's "⋯" in view. The arrows, Home and End, pressed on the keyboard,
// move between the tabs, showing each with its whole name under it; Tab leaves the strip.
TEST_F(PanelTabsWindowTest, TheTabsStayOneRowOfCleanlyCutNamesThatTheKeysMoveBetween) {
  const std::string report = "Documento parcial — verificación pendiente del informe anual.md";
  seed_store({report_chat("# Informe anual\n\nCifras del año.\n", report)});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1280, 800);
  page(app, "await putTourAside(); return true;");
  press(app, R"(await until(() => document.querySelector(".artifact-card .artifact-toggle"), "the report's card"))", "the report");
  page(app, R"(return await until(() => tabTitles().length === 1, "the report's tab");)");
  press(app, R"(document.querySelector('.rail-button[data-tour="tasks"]'))", "the rail's scheduled tasks");
  page(app, R"(return await until(() => tabTitles().length === 2, "the scheduled tasks' tab");)");
  press(app, R"(document.querySelector('.rail-button[data-tour="plugins"]'))", "the official plug-ins");
  page(app, R"(return await until(() => tabTitles().length === 3, "the official plug-ins' tab");)");
  press(app, R"(document.querySelector('.conversation-heading [title="Tareas de esta conversación"]'))", "the chat's tasks");
  page(app, R"(return await until(() => tabTitles().length === 4, "the tasks' tab");)");
  press(app, R"(document.querySelector('.resource-strip-tools button'))", "a new page");
  page(app, R"(return await until(() => tabTitles().length === 5, "the new page's tab");)");

  const auto look = [&]() { return page(app, std::string(kLayoutSettling) + kStripLook + "return await stripLook();"); };
  const auto named = [](const std::vector<std::string>& names) {
    json all = json::array();
    for (const auto& name : names) all.push_back({{"name", name}, {"spoken", name}});
    return all;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> languages = {
      {"en", {report, "Schedule task", "Official plug-ins", "Tasks", "Browser"}},
      {"pt-BR", {report, "Agendar tarefa", "Complementos oficiais", "Tarefas", "Navegador"}},
  };
  const WindowSize sizes[] = {{1280, 800}, {1024, 700}, {960, 700}, {1600, 1000}};
  for (const auto& [locale, names] : languages) {
    choose_language(app, 1, locale);
    for (const WindowSize size : sizes) {
      SCOPED_TRACE(locale + " " + size.name());
      sized(app, size.width, size.height);
      const json seen = look();
      EXPECT_EQ(seen["faults"], json::array());
      EXPECT_EQ(seen["names"], named(names));
      // The long report's name at least is too long for its tab.
      EXPECT_GE(seen["cut"].get<int>(), 1);
      screenshot("panel-tabs-strip-" + locale + "-" + size.name() + ".png");
    }
  }

  // The keys, at the small size: the shown tab pressed, then the arrows, Home and End.
  sized(app, 1024, 700);
  press(app, R"(document.querySelector(".resource-panel:not(.secondary) .resource-tab.current [role=tab]"))", "the shown tab");
  page(app, R"(return await until(() => document.hasFocus() && document.activeElement?.getAttribute("role") === "tab", "the shown tab focused");)");
  const auto after_key = [&](std::uint16_t code, const std::string& expected) {
    key(code);
    return page(app, std::string(kLayoutSettling) + kStripLook + fmt::format(R"(
      const focused = await until(() => {{
        const node = document.activeElement;
        return node?.getAttribute("role") === "tab" && node.title === {} && node.closest(".resource-tab.current") && node;
      }}, "the tab " + {}, () => document.activeElement?.outerHTML.slice(0, 200));
      const tip = await until(() => document.querySelector("[role=tooltip].resource-tab-tip"), "the tab's whole name");
      const box = tip.getBoundingClientRect();
      const seen = await stripLook();
      return {{tip: tip.textContent, inWindow: box.left >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
               stops: [...document.querySelectorAll(".resource-tab-list [role=tab], .resource-tab-list .resource-tab-close")].filter((node) => node.tabIndex === 0).length,
               faults: seen.faults}};)",
                                                                           json(expected).dump(), json(expected).dump()));
  };
  const std::vector<std::string> pt = languages[1].second;
  const std::vector<std::pair<std::uint16_t, std::string>> steps = {
      {computer::vk::kRight, pt[0]}, {computer::vk::kRight, pt[1]}, {computer::vk::kEnd, pt[4]}, {computer::vk::kRight, pt[0]},
      {computer::vk::kLeft, pt[4]},  {computer::vk::kHome, pt[0]},  {computer::vk::kLeft, pt[4]},
  };
  // The new page's tab was the shown one: Right wraps to the first.
  for (const auto& [code, expected] : steps) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(after_key(code, expected),
              (json{{"tip", expected}, {"inWindow", true}, {"stops", 1}, {"faults", json::array()}}));
  }
  screenshot("panel-tabs-keys-1024x700.png");
  key(computer::vk::kTab);
  EXPECT_EQ(page(app, R"(return await until(() => document.activeElement?.getAttribute("role") !== "tab" && {
      inStrip: !!document.activeElement?.closest("[role=tablist]"), tip: !!document.querySelector(".resource-tab-tip")}, "the focus past the strip");)"),
            (json{{"inStrip", false}, {"tip", false}}));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A browser tab asked for a site whose name does not resolve (a name that never does): its view
// says so in the interface's language, English and Portuguese, with a page of our own in place of
// the web engine's English error text ("Error resolving … Name or service not known").
TEST_F(PanelTabsWindowTest, ABrowserTabThatCannotLoadItsPageSaysSoInThePersonsLanguage) {
  seed_store({plain_chat()});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await putTourAside();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the chat");
    const port = window.webkit.messageHandlers.kavro;
    const post = port.postMessage.bind(port);
    window.__opened = [];
    port.postMessage = (body) => {
      if (body.cmd === "browser_open") window.__opened.push(body.args.id);
      return post(body);
    };
    return true;)");
  // Whether the machine's resolver answers that the name does not exist or that it cannot ask.
  const auto unreachable_in = [&](const std::string& locale, int steps, const json& headings) {
    choose_language(app, steps, locale);
    const json label = page(app, R"(
      const count = window.__opened.length;
      // The menu's "Abrir navegador".
      window.dispatchEvent(new CustomEvent("kavro-workspace-action", {detail: "browser"}));
      const box = await until(() => document.querySelector(".browser-toolbar input"), "the browser tab");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, "https://nadie.invalid/informe");
      box.dispatchEvent(new Event("input", {bubbles: true}));
      document.querySelector(".browser-toolbar").requestSubmit();
      return "browser-r8-" + await until(() => window.__opened.length > count && window.__opened[window.__opened.length - 1], "the page opened");)");
    ASSERT_TRUE(label.is_string()) << label.dump();
    // The view's own document, once it shows the failure.
    json shown;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = app.script(R"(return {lang: document.documentElement.lang, heading: document.querySelector("h1")?.textContent ?? null,
                                   text: document.body?.innerText ?? "", address: location.href};)",
                               2s, label.get<std::string>());
      shown = answer && answer->contains("ok") ? (*answer)["ok"] : answer ? *answer : json();
      if (shown.is_object() && shown.contains("heading") && shown["heading"].is_string()) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(shown.is_object() && shown.contains("heading") && shown["heading"].is_string())
        << shown.dump() << page(app, "return document.querySelector('.browser-panel')?.innerText ?? null;").dump();
    EXPECT_EQ(shown["lang"], locale);
    EXPECT_NE(std::find(headings.begin(), headings.end(), shown["heading"]), headings.end()) << shown.dump();
    const std::string text = shown["text"].get<std::string>();
    EXPECT_NE(text.find("https://nadie.invalid/informe"), std::string::npos) << text;
    for (const char* engine : {"Error", "error", "resolving", "Name or service"}) EXPECT_EQ(text.find(engine), std::string::npos) << text;
    screenshot("panel-tabs-browser-unreachable-" + locale + "-1600x1000.png");
  };
  unreachable_in("en", 1, json{"Site not found", "Could not connect to the site"});
  unreachable_in("pt-BR", 1, json{"Site não encontrado", "Não foi possível conectar ao site"});
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A turn writes a note over its earlier text and creates a summary; both are allowed, both opened
// in the side panel, then both undone from the work log: the note's tab shows its earlier text
// and the summary's tab that the file no longer exists.
TEST_F(PanelTabsWindowTest, OpenFileTabsShowWhatAnUndoLeft) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  write_file(folder / "notas.md", "# Notas\n\nPendiente.\n");
  const auto write = [](std::string path, std::string text) {
    return peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", std::move(path)}, {"text", std::move(text)}});
  };
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Actualizo las notas y escribo el resumen."),
                                        write("notas.md", "# Notas\n\nHecho.\n"), write("resumen.md", "# Resumen\n\nTodo en orden.\n")},
                                       "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, R"(
    await startTurn("Actualiza las notas y resume");
    return await until(() => document.querySelectorAll(".approval-card").length === 2 && !document.querySelector(".pending-turn"), "two approval cards");)",
       90s);
  for (const char* file : {"notas.md", "resumen.md"}) {
    press(app, fmt::format(R"(button(approvalCard("{}"), "Permitir"))", file), std::string("the approval of ") + file);
    page(app, fmt::format(R"(return await until(() => !approvalCard("{}") && !busy(), "the approval");)", file));
  }
  page(app, R"(return await until(() => !busy() && document.querySelectorAll(".message.assistant .result-link").length === 2, "the turn's end and its files");)", 90s);
  ASSERT_EQ(read_file(folder / "notas.md"), "# Notas\n\nHecho.\n");
  ASSERT_EQ(read_file(folder / "resumen.md"), "# Resumen\n\nTodo en orden.\n");

  // Each file opened from the answer's results, and what its tab shows.
  const auto open_tab = [&](const std::string& file, const std::string& shows) {
    press(app, fmt::format(R"([...document.querySelectorAll(".message.assistant .result-link")].find((node) => node.textContent.includes("{}")))", file),
          "the result " + file);
    return page(app, fmt::format(R"(return await until(() => {{
        const body = document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "";
        return body.includes("{}") && body;
      }}, "the tab of {}");)", shows, file));
  };
  EXPECT_NE(open_tab("notas.md", "Hecho.").dump().find("Notas"), std::string::npos);
  EXPECT_NE(open_tab("resumen.md", "Todo en orden").dump().find("Resumen"), std::string::npos);
  screenshot("panel-tabs-before-undo.png");

  // Both writes undone from the work log, the summary's tab in front.
  for (const char* file : {"notas.md", "resumen.md"}) {
    press(app, fmt::format(R"((() => {{
        for (const group of document.querySelectorAll(".message.assistant .turn-process .step-group, .message.assistant .operation-trace")) group.open = true;
        const trace = [...document.querySelectorAll(".message.assistant .operation-trace")]
            .find((node) => node.querySelector("summary").textContent.includes("{}"));
        return button(trace, "Deshacer");
      }})())", file),
          std::string("the undo of ") + file);
    page(app, fmt::format(R"(return await until(() => [...document.querySelectorAll(".message.assistant .operation-trace")]
        .some((node) => node.querySelector("summary").textContent.includes("{}") && node.querySelector("summary small").dataset.state === "REVERTED")
        && !busy(), "the undo of {}");)", file, file));
  }
  EXPECT_EQ(read_file(folder / "notas.md"), "# Notas\n\nPendiente.\n");
  EXPECT_FALSE(fs::exists(folder / "resumen.md"));

  const auto tab_shows = [&](const std::string& title) {
    press(app, fmt::format(R"([...document.querySelectorAll(".resource-panel:not(.secondary) .resource-tab [role=tab]")]
        .find((node) => node.textContent.includes("{}")))", title), "the tab " + title);
    return page(app, fmt::format(R"(return await until(() => {{
        const shown = document.querySelector(".resource-panel:not(.secondary) .resource-tab.current [role=tab]")?.textContent ?? "";
        const body = document.querySelector(".resource-panel:not(.secondary) .resource-body")?.innerText ?? "";
        return shown.includes("{}") && !body.includes("Abriendo") && {{shown: shown.replace(/^\S+ /, ""), body: body.trim()}};
      }}, "the tab {}");)", title, title));
  };
  // The summary's tab waits for the undo's news; the note's tab is read again as it is now.
  EXPECT_EQ(page(app, R"(return await until(() => document.querySelector(".resource-panel:not(.secondary) .resource-body [role=alert]")?.textContent, "the summary's tab after the undo");)"),
            "El archivo ya no existe.");
  screenshot("panel-tabs-after-undo-1600x1000.png");
  EXPECT_EQ(tab_shows("resumen.md"), (json{{"shown", "resumen.md"}, {"body", "El archivo ya no existe."}}));
  const json note = tab_shows("notas.md");
  EXPECT_NE(note["body"].get<std::string>().find("Pendiente."), std::string::npos) << note.dump();
  EXPECT_EQ(note["body"].get<std::string>().find("Hecho."), std::string::npos) << note.dump();
  sized(app, 1024, 700);
  screenshot("panel-tabs-after-undo-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}



// A turn writes a summary and exports two Word documents; the sales report is opened in the side
// panel. Its "Abrir en la aplicación predeterminada" finds no application: the notice goes when
// the panel is hidden and shown again, and when it is dismissed.
// Both files are then changed on disk while another chat is shown: back in the chat, each tab says
// that its file changed beside what it showed, opening the report again from the answer keeps that,
// and "Actualizar" shows each file as it is now.
TEST_F(PanelTabsWindowTest, FileTabsShownAgainSayTheirFileChangedAndNoticesGoWithTheirAction) {
  seed_store({plain_chat()});
  TempDir work;
  TempDir programs;
  const fs::path folder = fs::canonical(work.path());
  // The desktop's opener, as it answers on a system with no application for the file.
  write_file(programs.path() / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(programs.path() / "xdg-open", fs::perms::owner_all);
  const auto operation = [](std::string capability, std::string path, std::string text) {
    return peers::call_part("kavro_operation", {{"capability", std::move(capability)}, {"path", std::move(path)}, {"text", std::move(text)}});
  };
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Escribo el resumen y exporto los informes."),
                                        operation("write_file", "resumen.md", "# Resumen\n\nTodo en orden.\n"),
                                        operation("export_docx", "informe-ventas.docx", "# Ventas\n\nVentas de marzo: 120 unidades."),
                                        operation("export_docx", "borrador.docx", "# Ventas\n\nVentas de abril: 95 unidades.")},
                                       "STOP", 60)}));
  auto environment_of_app = environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries());
  environment_of_app["PATH"] = programs.path().string() + ":" + std::getenv("PATH");
  AppProcess app(x_.display(), home_.path(), {}, environment_of_app);
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  const auto panel = [&](const std::string& body) { return panel_script(app, body); };
  const auto press_at = [&](const std::string& element, const std::string& what) { press_found(app, element, what); };
  panel(R"(
    await startTurn("Escribe el resumen y exporta los informes");
    return await until(() => document.querySelectorAll(".approval-card").length === 3 && !busy(), "three approval cards");)");
  for (const char* file : {"resumen.md", "informe-ventas.docx", "borrador.docx"}) {
    press(app, fmt::format(R"(button(approvalCard("{}"), "Permitir"))", file), std::string("the approval of ") + file);
    page(app, fmt::format(R"(return await until(() => !approvalCard("{}") && !busy(), "the approval");)", file));
  }
  const std::string chat = panel(R"(
    await until(() => !busy() && document.querySelectorAll(".message.assistant .result-link").length === 3, "the turn's end and its files");
    return document.querySelector(".conversation-row.selected .conversation-name").textContent;)");
  ASSERT_TRUE(fs::exists(folder / "informe-ventas.docx"));
  panel("countReads(); return true;");

  press_at(R"(resultLink("informe-ventas.docx"))", "the sales report in the answer");
  panel(R"(return await until(() => shownTab() === "informe-ventas.docx" && shownText().includes("Ventas de marzo"), "the report's tab");)");
  const auto open_in_application = [&] {
    press_at(R"(document.querySelector('.resource-panel:not(.secondary) [aria-label="Controles del archivo"]'))", "the file controls");
    press_at(R"(within(document.querySelector(".resource-menu-items"), "Abrir en la aplicación predeterminada"))", "Abrir en la aplicación predeterminada");
    return panel(R"(return await until(() => notice(), "the notice");)");
  };
  const std::string no_application = "No hay aplicación compatible para abrir el archivo";
  EXPECT_EQ(open_in_application(), no_application);
  screenshot("panel-tabs-notice-1600x1000.png");

  // Hidden and shown again: the notice went with the panel.
  press_at(R"(document.querySelector('.resource-strip-tools [aria-label="Ocultar panel"]'))", "Ocultar panel");
  panel(R"(return await until(() => !mainPanel() && !!document.querySelector(".chat-column"), "the panel hidden");)");
  screenshot("panel-tabs-panel-closed-1600x1000.png");
  // With the panel hidden, the small window's rail beside the chat scrolls: its cards keep their
  // right border clear of the scrollbar drawn over the rail's right edge.
  sized(app, 1024, 700);
  const json rail = panel(R"(
    const rail = document.querySelector(".context-rail");
    for (const card of rail.querySelectorAll("details.rail-card")) card.open = true;
    await until(() => rail.scrollHeight > rail.clientHeight, "a scrolling rail");
    const edge = rail.getBoundingClientRect().right;
    return [...rail.querySelectorAll(".rail-card")].filter((card) => edge - card.getBoundingClientRect().right < 8)
        .map((card) => card.querySelector("summary")?.textContent ?? card.className);)");
  EXPECT_EQ(rail, json::array());
  screenshot("panel-tabs-panel-closed-1024x700.png");
  sized(app, 1600, 1000);
  press_at(R"(document.querySelector(".open-tabs-menu summary"))", "the open tabs");
  press_at(R"(within(document.querySelector(".open-tabs-menu[open]"), "Mostrar panel"))", "Mostrar panel");
  EXPECT_EQ(panel(R"(return await until(() => shownText().includes("Ventas de marzo") && {notice: notice()}, "the panel again");)"),
            (json{{"notice", nullptr}}));

  // Dismissed.
  EXPECT_EQ(open_in_application(), no_application);
  press_at(R"(mainPanel()?.querySelector(".resource-notice-close"))", "the notice's close button");
  EXPECT_EQ(panel(R"(return await until(() => notice() === null && shownText().includes("Ventas de marzo") && {notice: notice()}, "the notice dismissed");)"),
            (json{{"notice", nullptr}}));

  // Both files changed on disk while another chat is shown; the report's tab is shown again.
  write_file(folder / "resumen.md", "# Resumen\n\nCambiado a mano.\n");
  fs::copy_file(folder / "borrador.docx", folder / "informe-ventas.docx", fs::copy_options::overwrite_existing);
  press_at(R"(row("Planes")?.querySelector(".conversation-name"))", "the other chat");
  panel(R"(return await until(() => !mainPanel() && document.querySelector(".conversation-row.selected .conversation-name")?.textContent === "Planes", "the other chat");)");
  press_at(fmt::format(R"(row({})?.querySelector(".conversation-name"))", json(chat).dump()), "the chat again");
  const json file_changed = "El archivo cambió desde el resultado observado";
  // The reads answered so far; `shows` waits for one more, then for the shown tab to say `said`.
  const auto reads = [&] { return panel("return window.__reads;").get<int>(); };
  const auto shows = [&](int read, const std::string& title, const std::string& text, const json& said, const char* what) {
    return panel(fmt::format(R"(return await until(() => window.__reads > {} && shownTab() === {} && !shownText().includes("Abriendo")
        && shownText().includes({}) && changed() === {} && notice() === null && {{changed: changed(), notice: notice()}},
        {}, () => JSON.stringify({{tab: shownTab(), text: shownText(), changed: changed(), notice: notice()}}));)",
                             read, json(title).dump(), json(text).dump(), said.dump(), json(what).dump()));
  };
  const json said_changed = {{"changed", file_changed}, {"notice", nullptr}};
  const json said_nothing = {{"changed", nullptr}, {"notice", nullptr}};
  EXPECT_EQ(shows(0, "informe-ventas.docx", "Ventas de marzo", file_changed, "the report's tab said changed"), said_changed);
  screenshot("panel-tabs-file-changed-1600x1000.png");
  // Opened again from the answer, it keeps what it showed and says the file changed.
  int read = reads();
  press_at(R"(resultLink("informe-ventas.docx"))", "the sales report in the answer again");
  EXPECT_EQ(shows(read, "informe-ventas.docx", "Ventas de marzo", file_changed, "the report opened again"), said_changed);
  read = reads();
  press_at(R"(within(mainPanel()?.querySelector(".resource-changed"), "Actualizar"))", "Actualizar");
  EXPECT_EQ(shows(read, "informe-ventas.docx", "Ventas de abril", nullptr, "the report as it is now"), said_nothing);
  EXPECT_EQ(panel(R"(return shownText().includes("Ventas de marzo");)"), false);

  read = reads();
  press_at(R"([...(mainPanel()?.querySelectorAll(".resource-tab [role=tab]") ?? [])].find((node) => node.textContent.includes("resumen.md")))", "the summary's tab");
  EXPECT_EQ(shows(read, "resumen.md", "Todo en orden", file_changed, "the summary said changed"), said_changed);
  read = reads();
  press_at(R"(within(mainPanel()?.querySelector(".resource-changed"), "Actualizar"))", "Actualizar");
  EXPECT_EQ(shows(read, "resumen.md", "Cambiado a mano", nullptr, "the summary as it is now"), said_nothing);
  screenshot("panel-tabs-file-read-again-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("panel-tabs-file-read-again-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A note written by a turn is shown in the side panel while it changes on disk: written in place
// as the tab stays in view, the tab says so by itself; replaced as an editor saves while a new
// chat is shown, the tab says so once its chat is shown again. "Actualizar" shows the file as it
// is each time.
TEST_F(PanelTabsWindowTest, AShownTabHearsOfItsFileChangingOnDisk) {
  seed_store({plain_chat()});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Escribo las notas."),
                                        peers::call_part("kavro_operation", {{"capability", "write_file"},
                                                                             {"path", "notas.md"},
                                                                             {"text", "# Notas\n\nPendiente.\n"}})},
                                       "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  const auto panel = [&](const std::string& body) { return panel_script(app, body); };
  const auto press_at = [&](const std::string& element, const std::string& what) { press_found(app, element, what); };
  panel(R"(
    await startTurn("Escribe las notas");
    return await until(() => approvalCard("notas.md") && !busy(), "the approval card");)");
  press(app, R"(button(approvalCard("notas.md"), "Permitir"))", "the approval of notas.md");
  const std::string chat = panel(R"(
    await until(() => !approvalCard("notas.md") && !busy() && resultLink("notas.md"), "the turn's end and its file");
    return document.querySelector(".conversation-row.selected .conversation-name").textContent;)");
  ASSERT_EQ(read_file(folder / "notas.md"), "# Notas\n\nPendiente.\n");
  // The run's end opened the note; it is opened again from the answer, and its read waited for.
  panel(R"(
    await until(() => shownTab() === "notas.md" && shownText().includes("Pendiente."), "the note opened by the run's end");
    countReads();
    return true;)");
  press_at(R"(resultLink("notas.md"))", "the note in the answer");
  panel(R"(return await until(() => window.__reads > 0 && shownTab() === "notas.md" && shownText().includes("Pendiente."), "the note's tab");)");

  const json file_changed = "El archivo cambió desde el resultado observado";
  // Waits until the shown tab shows `text` and says `said` of its file.
  const auto shows = [&](const std::string& text, const json& said, const char* what) {
    return panel(fmt::format(R"(return await until(() => shownTab() === "notas.md" && !shownText().includes("Abriendo")
        && shownText().includes({}) && changed() === {} && {{text: shownText().includes({}), changed: changed()}},
        {}, () => JSON.stringify({{tab: shownTab(), text: shownText(), changed: changed()}}));)",
                             json(text).dump(), said.dump(), json(text).dump(), json(what).dump()));
  };
  const auto refresh = [&] { press_at(R"(within(mainPanel()?.querySelector(".resource-changed"), "Actualizar"))", "Actualizar"); };

  // Written in place while the tab stays in view: nothing is pressed.
  write_file(folder / "notas.md", "# Notas\n\nHecho a mano.\n");
  EXPECT_EQ(shows("Pendiente.", file_changed, "the shown tab said changed"), (json{{"text", true}, {"changed", file_changed}}));
  screenshot("panel-tabs-watched-change-1600x1000.png");
  refresh();
  EXPECT_EQ(shows("Hecho a mano.", nullptr, "the note as it is now"), (json{{"text", true}, {"changed", nullptr}}));

  // Replaced as an editor saves it while a new chat is shown; then the chat is shown again.
  press_at(R"(document.querySelector(".new-chat"))", "Nuevo chat");
  panel(R"(return await until(() => !mainPanel() && !!document.querySelector(".new-chat-folder"), "the new chat");)");
  write_file(folder / ".notas.md.tmp", "# Notas\n\nRevisado en el editor.\n");
  fs::rename(folder / ".notas.md.tmp", folder / "notas.md");
  press_at(fmt::format(R"(row({})?.querySelector(".conversation-name"))", json(chat).dump()), "the chat again");
  EXPECT_EQ(shows("Hecho a mano.", file_changed, "the tab said changed after the new chat"),
            (json{{"text", true}, {"changed", file_changed}}));
  screenshot("panel-tabs-changed-after-new-chat-1600x1000.png");
  refresh();
  EXPECT_EQ(shows("Revisado en el editor.", nullptr, "the note as the editor left it"), (json{{"text", true}, {"changed", nullptr}}));
  sized(app, 1024, 700);
  write_file(folder / "notas.md", "# Notas\n\nÚltimo cambio.\n");
  EXPECT_EQ(shows("Revisado en el editor.", file_changed, "the small window's tab said changed"),
            (json{{"text", true}, {"changed", file_changed}}));
  screenshot("panel-tabs-watched-change-1024x700.png");

  // Removed while its tab is in view: the tab says the file is gone, and so does "Actualizar".
  refresh();
  EXPECT_EQ(shows("Último cambio.", nullptr, "the note as it is last"), (json{{"text", true}, {"changed", nullptr}}));
  fs::remove(folder / "notas.md");
  const json gone = "El archivo ya no existe.";
  EXPECT_EQ(shows("Último cambio.", gone, "the shown tab said gone"), (json{{"text", true}, {"changed", gone}}));
  refresh();
  EXPECT_EQ(panel(R"(return await until(() => !shownText().includes("Abriendo") && changed() === null
      && mainPanel()?.querySelector(".resource-body [role=alert]")?.textContent, "the tab read again", () => shownText());)"),
            gone);
  screenshot("panel-tabs-file-gone-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A delivered report opened from its card, then handed to the desktop from the tab's menu: when the
// desktop does not open it, the notice says why, in the person's words.
TEST_F(PanelTabsWindowTest, AReportTheDesktopDoesNotOpenSaysWhy) {
  seed_store({report_chat("# Informe anual\n\nVentas en alza.\n")});
  TempDir programs;
  // The desktop's opener, as it answers on a system with no application for the file.
  write_file(programs.path() / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(programs.path() / "xdg-open", fs::perms::owner_all);
  auto environment_of_app = environment(json::object(), fake_.host_map_entries());
  environment_of_app["PATH"] = programs.path().string() + ":" + std::getenv("PATH");
  AppProcess app(x_.display(), home_.path(), {}, environment_of_app);
  ASSERT_TRUE(app.wait_ready(60s));
  const auto panel = [&](const std::string& body) { return panel_script(app, body); };
  const auto press_at = [&](const std::string& element, const std::string& what) { press_found(app, element, what); };
  for (const WindowSize size : {kTriedSizes[1], kTriedSizes[0]}) {
    SCOPED_TRACE(size.name());
    sized(app, size.width, size.height);
    if (size.width == kTriedSizes[1].width) {
      panel("await putTourAside(); return true;");
      press_at(R"(document.querySelector(".artifact-card .artifact-toggle"))", "the report's card");
      panel(R"(return await until(() => shownTab() === "Informe anual.md" && shownText().includes("Ventas en alza."), "the report's tab");)");
    }
    press_at(R"(mainPanel()?.querySelector('[aria-label="Controles del informe"]'))", "the report's controls");
    press_at(R"(within(document.querySelector(".resource-menu-items"), "Abrir en la aplicación predeterminada"))",
             "Abrir en la aplicación predeterminada");
    EXPECT_EQ(panel(R"(return await until(() => notice(), "the notice");)"),
              "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo");
    screenshot("panel-tabs-open-refused-" + size.name() + ".png");
    press_at(R"(mainPanel()?.querySelector(".resource-notice-close"))", "the notice's close button");
    panel(R"(return await until(() => notice() === null, "the notice dismissed");)");
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// Asked for two named files, the model only answers that it wrote them: the answer goes to a
// document, which the side panel opens under the name of a report without a title, not as a
// research report.
TEST_F(PanelTabsWindowTest, APlainAnswerDeliveredAsADocumentIsNotTitledAResearchReport) {
  seed_store({plain_chat()});
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Listo: escribí los archivos.")}, "STOP", 20)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  const auto panel = [&](const std::string& body) { return panel_script(app, body); };
  panel(R"(
    await putTourAside();
    const box = await until(() => document.querySelector(".composer textarea"), "the composer");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Escribe los archivos notas.md y resumen.md");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    return true;)");
  press(app, R"(button(document.querySelector(".composer"), "Enviar ↑"))", "Enviar");
  const json shown = panel(R"(return await until(() => !busy() && mainPanel() && !shownText().includes("Abriendo")
      && shownText().includes("Listo: escribí los archivos.") && document.querySelector(".message.assistant:last-of-type .artifact-card")
      && {tab: shownTab(), card: document.querySelector(".message.assistant:last-of-type .artifact-title strong").textContent},
      "the answer's document", () => JSON.stringify({tabs: tabTitles(), text: document.body.innerText.slice(0, 600)}));)");
  EXPECT_EQ(shown, (json{{"tab", "Informe KAVRO"}, {"card", "Informe KAVRO"}}));
  screenshot("panel-tabs-plain-answer-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("panel-tabs-plain-answer-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
