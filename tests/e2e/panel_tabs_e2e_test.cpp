// The side panel's tabs in the real window, pressed and typed into through XTest as a person's
// hand does: the names of the panel's own tabs follow the interface's language as it changes, and
// the open tabs of files that an undo took back show the files as they are now.
#include "e2e/hand_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class PanelTabsWindowTest : public HandSceneTest {};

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

  const auto choose_language = [&](int steps, const std::string& locale) {
    press(app, R"(document.querySelector('.rail-button[data-tour="settings"]'))", "the settings");
    page(app, R"(
      const list = await until(() => document.querySelector(".settings-dialog select"), "the language list");
      list.focus();
      return document.activeElement === list;)");
    for (int i = 0; i < std::abs(steps); ++i) key(steps > 0 ? computer::vk::kDown : computer::vk::kUp);
    page(app, fmt::format(R"(return await until(() => document.documentElement.lang === "{}", "the language {}");)", locale, locale));
    key(computer::vk::kEscape);
    page(app, R"(return await until(() => !document.querySelector(".settings-dialog") && !!document.querySelector(".resource-panel"), "the chat again");)");
  };
  choose_language(1, "en");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Schedule task", "Tasks"}));
  choose_language(1, "pt-BR");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Agendar tarefa", "Tarefas"}));
  press(app, R"(document.querySelector('.rail-button[data-tour="tasks"]'))", "the rail's scheduled tasks");
  EXPECT_EQ(page(app, R"(return await until(() => tabTitles()[1] === "Agendar tarefa" && tabTitles(), "the tab opened again");)"),
            (json{"Tarefas", "Agendar tarefa"}));
  choose_language(-2, "es");
  EXPECT_EQ(page(app, "return tabTitles();"), (json{"Tareas", "Programar tarea"}));
  screenshot("panel-tabs-language-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("panel-tabs-language-1024x700.png");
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

}  // namespace
}  // namespace kavro::testing
