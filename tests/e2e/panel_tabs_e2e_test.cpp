// The side panel's tabs in the real window, pressed and typed into through XTest as a person's
// hand does: the names of the panel's own tabs follow the interface's language as it changes, and
// the open tabs of files that an undo took back show the files as they are now.
#include "computer/x11_desktop.hpp"
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kWaitForPage: a button by its text, and `target(element, what)`, which
// brings an element into view and answers the middle of its box once the box has stood still for a
// moment (scrolling and panels opening move it) and a press there reaches the element.
constexpr const char* kHandHelpers = R"(
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  const target = async (element, what) => {
    if (!element) throw "no element for " + what;
    element.scrollIntoView({block: "center", inline: "nearest"});
    let last = "";
    let still = 0;
    return await until(() => {
      const box = element.getBoundingClientRect();
      const x = Math.round(box.x + box.width / 2);
      const y = Math.round(box.y + box.height / 2);
      still = `${x},${y}` === last ? still + 1 : 0;
      last = `${x},${y}`;
      return still >= 5 && box.width > 0 && box.height > 0 && element.contains(document.elementFromPoint(x, y)) && {x, y};
    }, what);
  };
  const tabTitles = () => [...document.querySelectorAll(".resource-panel:not(.secondary) .resource-tab [role=tab]")]
      .map((node) => node.textContent.replace(/^\S+ /, ""));
  const busy = () => document.querySelector(".pending-turn") || document.querySelector(".chat-column[aria-busy=true]");
)";

class PanelTabsWindowTest : public WindowSceneTest {
 protected:
  // Runs `body` after the helpers and answers its value; the test fails when the page does.
  json page(AppProcess& app, const std::string& body, std::chrono::seconds limit = 90s) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + kHandHelpers + body, limit);
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok") ? (*answer)["ok"] : json();
  }

  // Moves the pointer to `point` of the page ({x, y} as `target` gives it) and clicks there.
  void press(const json& point) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(point.is_object()) << point.dump();
    hand_->place_pointer({window->x + static_cast<int>(point["x"].get<double>()), window->y + static_cast<int>(point["y"].get<double>())});
    const computer::ButtonEvent click[] = {{computer::PointerButton::left, true}, {computer::PointerButton::left, false}};
    hand_->send_buttons(click);
  }
  // Presses the element that the page script `element` (an expression) finds.
  void press(AppProcess& app, const std::string& element, const std::string& what) {
    press(page(app, fmt::format("return await target({}, {});", element, json(what).dump())));
  }
  void key(std::uint16_t code) {
    const computer::KeyEvent keys[] = {{{code}, true}, {{code}, false}};
    hand_->send_keys(keys);
  }

  void sized(AppProcess& app, int width, int height) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    page(app, fmt::format(R"(
      await until(() => innerWidth === {} && innerHeight === {}, "the window's new size");
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return true;)", width, height));
  }

  std::unique_ptr<computer::Desktop> hand_ = computer::open_x11_desktop(computer::x11_display(x_.display()));
  peers::CloudFake fake_{vertex::configured_identity().principal};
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
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector(".new-chat-folder"), "the new chat");
    document.querySelector(".new-chat-folder").click();
    await until(() => document.querySelector(".new-chat-folder").title !== "Elige la carpeta de trabajo", "the folder");
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Actualiza las notas y resume");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
    return await until(() => document.querySelectorAll(".approval-card").length === 2 && !document.querySelector(".pending-turn"), "two approval cards");)",
       90s);
  for (const char* file : {"notas.md", "resumen.md"}) {
    press(app, fmt::format(R"(button([...document.querySelectorAll(".approval-card")]
        .find((card) => card.querySelector(".approval-target").textContent === "{}"), "Permitir"))", file),
          std::string("the approval of ") + file);
    page(app, fmt::format(R"(return await until(() => ![...document.querySelectorAll(".approval-card")]
        .some((card) => card.querySelector(".approval-target").textContent === "{}") && !busy(), "the approval");)", file));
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
