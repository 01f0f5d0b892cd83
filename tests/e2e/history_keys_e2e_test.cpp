// The chat history by keyboard in the real window with real keys (XTest), on a home of three
// hundred chats: the window's shortcuts and their list in the person's language, the chat list as
// one stop of Tab walked by arrows and pages (any chat within twenty keys of the message box), the
// focus after a row's menu action, the long chat's position bar as one stop, and the side panel
// closed by Escape and by its tabs' "×" with the focus kept. At a small laptop's size and a large
// screen's.
#include "e2e/long_chat.hpp"
#include "e2e/page_scene.hpp"
#include "support/named_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's helpers after kWaitForPage: what has the focus, a row's place, a box inside the window.
constexpr const char* kKeyHelpers = R"js(
  const rows = () => [...document.querySelectorAll(".sidebar-sections .conversation-select")].filter((n) => !n.closest("details:not([open])"));
  const rowName = (node) => node.querySelector(".conversation-name").textContent;
  const sectionOf = (node) => node.closest(".sidebar-section").querySelector(":scope > summary span").textContent;
  const focused = () => {
    const node = document.activeElement;
    if (!node || node === document.body) return "the page's body";
    if (node.matches(".composer textarea")) return "the composer";
    if (node.matches(".sidebar-search")) return "the search box";
    if (node.matches(".conversation-select")) return "row " + rowName(node) + " in " + sectionOf(node);
    if (node.matches(".position-bar button")) return "mark " + node.dataset.mark;
    if (node.matches('.resource-panel [role="tab"]')) return "tab " + node.textContent.trim();
    if (node.matches(".open-tabs-menu > summary")) return "the panel's toggle";
    return node.tagName.toLowerCase() + ": " + (node.getAttribute("aria-label") || node.textContent.trim()).slice(0, 40);
  };
  // The shown chat's name: its heading cuts a long one short, its row in the list holds it whole.
  const shownTitle = () => document.querySelector(".conversation-row.selected .conversation-name")?.textContent ??
      document.querySelector(".conversation-title")?.textContent;
  const inWindow = (node) => {
    const box = node && node.getBoundingClientRect();
    return !!box && box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  };
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
)js";

json said(const std::string& role, const std::string& text) { return json{{"role", role}, {"content", text}}; }

constexpr const char* kLongRowName = "Presupuesto trimestral del departamento de operaciones y logística internacional";

// 300 chats, "Chat 299" the newest and shown; "Chat 297" has a long name; and the long chat.
vertex::Data many_chats() {
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("c{:03}", i);
    const std::string name = i == 297 ? std::string(kLongRowName) : fmt::format("Chat {:03}", i);
    store.conversations.push_back(named_chat(id, name, {said("user", fmt::format("Pregunta {}", i)), said("assistant", "Respuesta breve.")}));
    store.chat_metadata[id] = json{{"updated", 10000 + i}};
  }
  store.conversations.push_back(long_chat());
  store.chat_metadata[kLongChatId] = json{{"updated", 1}};
  store.selected = "c299";
  return store;
}

class HistoryKeysWindowTest : public PageSceneTest {
 protected:
  HistoryKeysWindowTest() : PageSceneTest(kKeyHelpers) {}

  void SetUp() override {
    PageSceneTest::SetUp();
    std::filesystem::create_directories(home_.path() / ".kavro/private-r8");
    write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(many_chats()).value());
    start_app();
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    window_ = *window;
    start_in_the_composer();
  }

  // What has the focus once it is `expected` (or what it is after the wait fails).
  json focus_once(const std::string& expected) {
    return state(fmt::format("return await until(() => focused() === {0} && focused(), 'the focus on ' + {0}, focused);", json(expected).dump()));
  }

  void back_to_the_composer() {
    ASSERT_TRUE(run("const box = await until(() => document.querySelector('.composer textarea:not([disabled])'), 'the composer');"
                    "box.focus(); return await until(() => focused() === 'the composer', 'the composer focused', focused);"));
  }

  // From the message box to the row named `name` by keys: Ctrl+K and Down reach the list's stop,
  // then Home or End and pages and arrows toward the row, each key waited for. The count of keys.
  int reach_row(const std::string& name) {
    int count = 0;
    const auto key = [&](const std::string& pressed, const std::vector<std::string>& held = {}) {
      const std::string before = state("return focused();").get<std::string>();
      press(pressed, held);
      ++count;
      if (pressed == "k") return;
      state(fmt::format("return await until(() => focused() !== {0} && focused(), 'the focus moved', focused);", json(before).dump()));
    };
    key("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    key("Down");
    const auto place = [&] {
      return state(fmt::format("const all = rows(); return [all.indexOf(document.activeElement), all.findIndex((n) => rowName(n) === {}), all.length];",
                               json(name).dump()));
    };
    json at = place();
    const int target = at[1].get<int>();
    const int total = at[2].get<int>();
    if (target > total / 2) key("End");
    for (int guard = 0; guard < 60; ++guard) {
      at = place();
      const int now = at[0].get<int>();
      if (now == target) break;
      // A page while the row is more than half a page away, then arrows.
      const int page = state("const all = rows(); const h = all[0].getBoundingClientRect().height;"
                             "return Math.max(1, Math.floor(document.querySelector('.sidebar-sections').clientHeight / h) - 1);")
                           .get<int>();
      const int away = target - now;
      if (std::abs(away) > page / 2) key(away > 0 ? "Next" : "Prior");
      else key(away > 0 ? "Down" : "Up");
    }
    return count;
  }

};

TEST_F(HistoryKeysWindowTest, ShortcutsActFromTheMessageBoxAndTheirListReadsInThePersonsLanguage) {
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    ASSERT_TRUE(run("rows().find((n) => rowName(n) === 'Chat 299').click(); return await until(() => shownTitle() === 'Chat 299', 'Chat 299');"));
    back_to_the_composer();
    // Alt+Down and Alt+Up: the next and previous chat of the list; Alt+Left and Alt+Right: back and
    // forward through the chats visited. The message box keeps the focus.
    struct Step {
      std::string key;
      std::string shown;
    };
    const Step steps[] = {{"Down", "Chat 298"}, {"Down", kLongRowName}, {"Up", "Chat 298"}, {"Left", kLongRowName}, {"Left", "Chat 298"}, {"Right", kLongRowName}};
    const std::string first = state("return shownTitle();").get<std::string>();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.key + " " + step.shown);
      press(step.key, {"Alt_L"});
      EXPECT_EQ(state(fmt::format("await until(() => shownTitle() === {0}, 'the chat ' + {0}, shownTitle); return focused();", json(step.shown).dump())),
                "the composer");
    }
    // Back to where the size began.
    press("Up", {"Alt_L"});
    press("Up", {"Alt_L"});
    EXPECT_EQ(state(fmt::format("return await until(() => shownTitle() === {0} && shownTitle(), 'the first chat', shownTitle);", json(first).dump())), first);

    // F2 in the message box is the box's: no rename.
    press("F2");
    EXPECT_EQ(state("await twoFrames(); await twoFrames(); return !!document.querySelector('.rename-dialog');"), false);

    // Ctrl+/: the list of shortcuts, drawn inside the window; Escape closes it back to the box.
    press("slash", {"Control_L"});
    EXPECT_EQ(state(R"JS(
      const dialog = await until(() => document.querySelector(".shortcuts-dialog"), "the list of shortcuts");
      await settledOn([".shortcuts-dialog"]);
      const lines = [...dialog.querySelectorAll("tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent).join(" = ")).filter(Boolean);
      return {inWindow: inWindow(dialog), first: lines.slice(0, 4), rename: lines.find((line) => line.startsWith("F2"))};)JS"),
              (json{{"inWindow", true},
                    {"first", {"Ctrl+N = Nuevo chat", "Ctrl+K = Buscar chats", "Ctrl+F = Buscar en este chat", "Ctrl+, = Configuración"}},
                    {"rename", "F2 = Cambiar nombre del chat enfocado en la lista"}}));
    screenshot("shortcuts-list-" + size.name() + ".png");
    press("Escape");
    EXPECT_EQ(state("await until(() => !document.querySelector('.shortcuts-dialog'), 'the list closed'); return focused();"), "the composer");

    // The menus show the keys beside their items, in the item's own row.
    EXPECT_EQ(state(R"JS(
      const item = (label) => [...document.querySelectorAll(".menubar-panel [role=menuitem]")].find((node) => node.firstChild.textContent === label);
      const help = [...document.querySelectorAll(".menubar-menu")].find((menu) => menu.querySelector("summary").textContent === "Ayuda");
      help.open = true;
      await twoFrames();
      const shown = item("Atajos de teclado");
      const keys = shown.querySelector(".menu-keys");
      const a = shown.getBoundingClientRect(), b = keys.getBoundingClientRect();
      const inside = b.left > a.left && b.right <= a.right + 0.5 && b.top >= a.top && b.bottom <= a.bottom + 0.5;
      const answer = {keys: keys.textContent, inside, newChat: item("Nuevo chat").querySelector(".menu-keys").textContent};
      help.open = false;
      return answer;)JS"),
              (json{{"keys", "Ctrl+/"}, {"inside", true}, {"newChat", "Ctrl+N"}}));

    // Ctrl+N: a new chat (listed once it holds a message), its message box focused.
    press("n", {"Control_L"});
    EXPECT_EQ(state("await until(() => shownTitle() !== 'Chat 299' && !document.querySelector('.conversation-row.selected'), 'a new chat', shownTitle);"
                    "return await until(() => focused() === 'the composer' && focused(), 'the composer', focused);"),
              "the composer");
  }

  // Ctrl+comma opens the settings; their language list, by keys, turns the list of shortcuts into English.
  press("comma", {"Control_L"});
  ASSERT_TRUE(run(R"JS(
    const list = await until(() => document.querySelector(".settings-dialog select"), "the settings");
    list.focus();
    return await until(() => document.activeElement === list, "the list focused");)JS"));
  press("Down");
  ASSERT_TRUE(run("return await until(() => document.documentElement.lang === 'en', 'English');"));
  press("Escape");
  ASSERT_TRUE(run("return await until(() => !document.querySelector('.settings-dialog'), 'the settings closed');"));
  back_to_the_composer();
  press("slash", {"Control_L"});
  EXPECT_EQ(state(R"JS(
    const dialog = await until(() => document.querySelector(".shortcuts-dialog"), "the list of shortcuts");
    const lines = [...dialog.querySelectorAll("tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent).join(" = ")).filter(Boolean);
    return {title: dialog.querySelector("h2").textContent, some: lines.filter((line) => /^(Ctrl\+N|Alt\+↑|F2|Home|Shift\+F10)/.test(line))};)JS"),
            (json{{"title", "Keyboard shortcuts"},
                  {"some",
                   {"Ctrl+N = New chat", "Alt+↑ = Previous chat in the list", "F2 = Rename the chat focused in the list", "Home / End = First or last chat",
                    "Shift+F10 or the Menu key = The chat's menu"}}}));
  screenshot("shortcuts-list-english-1600x1000.png");
}

TEST_F(HistoryKeysWindowTest, TheChatListIsOneStopWalkedByKeysAndKeepsTheFocusAfterARowsAction) {
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    back_to_the_composer();
    // Any of the 300 chats within twenty keys from the message box: the 250th and the middle one.
    for (const std::string name : {"Chat 050", "Chat 150", "Chat 003"}) {
      SCOPED_TRACE(name);
      EXPECT_LT(reach_row(name), 20);
      EXPECT_EQ(focus_once("row " + name + " in Recientes"), "row " + name + " in Recientes");
      back_to_the_composer();
    }
    reach_row("Chat 150");
    // The list is one stop: Tab leaves it, Shift+Tab comes back to the same row.
    press("Tab");
    EXPECT_EQ(state("return await until(() => !focused().startsWith('row') && focused(), 'out of the list', focused);").get<std::string>().rfind("row", 0),
              std::string::npos);
    press("Tab", {"Shift_L"});
    EXPECT_EQ(focus_once("row Chat 150 in Recientes"), "row Chat 150 in Recientes");

    // A row reached by keys shows its whole name, as hovering does.
    reach_row(kLongRowName);
    EXPECT_EQ(state(fmt::format(R"JS(
      await until(() => focused() === "row " + {0} + " in Recientes", "the long name's row", focused);
      const card = await until(() => document.querySelector(".chat-hover-card"), "the row's card");
      const name = document.activeElement.querySelector(".conversation-name");
      return {{card: card.querySelector("strong").textContent, whole: inWindow(card), cut: name.scrollWidth > name.clientWidth}};)JS",
                                json(kLongRowName).dump())),
              (json{{"card", kLongRowName}, {"whole", true}, {"cut", true}}));
    screenshot("list-row-by-keys-" + size.name() + ".png");

    // Enter opens the focused chat.
    press("Down");
    const std::string name =
        state(fmt::format("return await until(() => focused() !== 'row ' + {} + ' in Recientes' && rowName(document.activeElement), 'the next row', focused);",
                          json(kLongRowName).dump()))
            .get<std::string>();
    const std::string row = "row " + name + " in Recientes";
    press("Return");
    EXPECT_EQ(state(fmt::format("return await until(() => shownTitle() === {0} && shownTitle(), 'the chat shown', shownTitle);", json(name).dump())), name);

    // Shift+F10, an item by arrows, Enter: the focus stays with the row where it now stands; a row
    // that goes into the folded "Archivados" leaves it on its neighbour below.
    const auto choose = [&](const std::string& item) {
      press("F10", {"Shift_L"});
      ASSERT_TRUE(run("return !!await until(() => document.activeElement.closest('.floating-menu'), 'the row menu');"));
      for (int guard = 0; guard < 12; ++guard) {
        if (state("return document.activeElement.textContent;") == item) break;
        press("Down");
        state("await twoFrames(); return true;");
      }
      press("Return");
    };
    choose("Fijar");
    EXPECT_EQ(focus_once("row " + name + " in Fijados"), "row " + name + " in Fijados");
    choose("Desfijar");
    EXPECT_EQ(focus_once(row), row);
    const std::string below = state("const all = rows(); return 'row ' + rowName(all[all.indexOf(document.activeElement) + 1]) + ' in Recientes';").get<std::string>();
    choose("Archivar");
    EXPECT_EQ(focus_once(below), below);
    screenshot("list-focus-after-archive-" + size.name() + ".png");

    // F2 renames the focused row; Escape leaves the dialog back on the row.
    press("F2");
    EXPECT_EQ(state("const field = await until(() => document.querySelector('.rename-dialog input'), 'the rename dialog'); return 'row ' + field.value + ' in Recientes';"), below);
    press("Escape");
    EXPECT_EQ(focus_once(below), below);
    // Restored from the opened "Archivados", the row keeps the focus in "Recientes".
    ASSERT_TRUE(run(fmt::format(R"JS(
      const section = [...document.querySelectorAll(".sidebar-section")].find((s) => s.querySelector(":scope > summary span").textContent === "Archivados");
      section.open = true;
      await twoFrames();
      rows().find((n) => rowName(n) === {}).focus();
      return focused();)JS",
                                json(name).dump())));
    choose("Restaurar");
    EXPECT_EQ(focus_once(row), row);
    ASSERT_TRUE(run(R"JS(
      const section = [...document.querySelectorAll(".sidebar-section")].find((s) => s.querySelector(":scope > summary span").textContent === "Archivados");
      section.open = false; return true;)JS"));
  }
}

TEST_F(HistoryKeysWindowTest, TheLongChatsPositionBarIsOneStopWalkedByArrows) {
  ASSERT_TRUE(run(fmt::format(R"JS(
    [...document.querySelectorAll(".conversation-name")].find((node) => node.textContent === "Informe anual").click();
    await until(() => shownTitle() === "Informe anual", "the long chat");
    return !!await until(() => document.querySelectorAll(".position-bar button").length === {}, "every mark");)JS",
                              kLongChatMessages)));
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    EXPECT_EQ(state("return [...document.querySelectorAll('.position-bar button')].filter((n) => n.tabIndex === 0).length;"), 1);
    ASSERT_TRUE(run("document.querySelector('.position-bar [tabindex=\"0\"]').focus(); return focused();"));
    press("End");
    EXPECT_EQ(focus_once(fmt::format("mark {}", kLongChatMessages - 1)), fmt::format("mark {}", kLongChatMessages - 1));
    // One Shift+Tab leaves the bar for the chat's last message, wherever the view stands (the
    // previous size left it at an earlier message, the last ones not drawn), one Tab comes back to
    // the same mark.
    press("Tab", {"Shift_L"});
    EXPECT_EQ(state(fmt::format("return await until(() => document.activeElement.closest('#message-{}') && 'the last message', 'out of the bar', focused);",
                                kLongChatMessages - 1)),
              "the last message");
    press("Tab");
    EXPECT_EQ(focus_once(fmt::format("mark {}", kLongChatMessages - 1)), fmt::format("mark {}", kLongChatMessages - 1));
    const std::pair<std::string, std::string> walk[] = {{"Home", "mark 0"}, {"Right", "mark 1"}, {"Right", "mark 2"}, {"Left", "mark 1"},
                                                        {"Next", "mark 201"}, {"End", fmt::format("mark {}", kLongChatMessages - 1)},
                                                        {"Prior", fmt::format("mark {}", kLongChatMessages - 201)}};
    for (const auto& [key, expected] : walk) {
      SCOPED_TRACE(key);
      press(key);
      EXPECT_EQ(focus_once(expected), expected);
    }
    // Enter jumps to the focused mark's message.
    press("Return");
    EXPECT_EQ(state(fmt::format(R"JS(
      const list = document.querySelector(".messages");
      return !!await until(() => {{
        const node = document.getElementById("message-{0}");
        if (!node) return false;
        const view = list.getBoundingClientRect(), box = node.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      }}, "message {0} in view");)JS",
                                kLongChatMessages - 201)),
              true);
    screenshot("position-bar-by-keys-" + size.name() + ".png");
  }
}

TEST_F(HistoryKeysWindowTest, TheSidePanelClosesByKeysWithTheFocusKept) {
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    back_to_the_composer();
    // Two tabs: the schedule and the official add-ons.
    ASSERT_TRUE(run(R"JS(
      document.querySelector('.rail-button[data-tour="tasks"]').click();
      await until(() => document.querySelectorAll('.resource-panel [role="tab"]').length === 1, "the first tab");
      document.querySelector('.rail-button[data-tour="plugins"]').click();
      await until(() => document.querySelectorAll('.resource-panel [role="tab"]').length === 2, "the second tab");
      document.querySelector(".composer textarea").focus();
      // As Tab takes it from the message box into the panel: onto the first tab's "×".
      document.querySelector(".resource-panel .resource-tab-close").focus();
      return true;)JS"));
    const std::string remaining = state("return 'tab ' + document.querySelectorAll('.resource-panel [role=\"tab\"]')[1].textContent.trim();").get<std::string>();
    press("Return");
    EXPECT_EQ(focus_once(remaining), remaining);
    screenshot("panel-tab-closed-" + size.name() + ".png");
    ASSERT_TRUE(run("document.querySelector('.resource-panel .resource-tab-close').focus(); return true;"));
    press("Return");
    EXPECT_EQ(state("await until(() => !document.querySelector('.resource-panel'), 'the panel gone'); return await until(() => focused() === \"the panel's toggle\" && focused(), 'the toggle', focused);"),
              "the panel's toggle");

    // Escape in the panel hides it, and the focus goes back to the message box it came from.
    back_to_the_composer();
    ASSERT_TRUE(run(R"JS(
      document.querySelector('.rail-button[data-tour="tasks"]').click();
      await until(() => document.querySelector('.resource-panel [role="tab"]'), "the tab");
      document.querySelector(".composer textarea").focus();
      document.querySelector('.resource-panel [role="tab"]').focus();
      return focused();)JS"));
    press("Escape");
    EXPECT_EQ(state("await until(() => !document.querySelector('.resource-panel'), 'the panel hidden'); return await until(() => focused() === 'the composer' && focused(), 'the composer', focused);"),
              "the composer");
    // Its tab stays for the toggle to show again; closed for the next size.
    ASSERT_TRUE(run(R"JS(
      document.querySelector('.rail-button[data-tour="tasks"]').click();
      const close = await until(() => document.querySelector(".resource-panel .resource-tab-close"), "the panel again");
      close.click();
      return await until(() => !document.querySelector(".resource-panel"), "the panel gone");)JS"));
  }
}

}  // namespace
}  // namespace kavro::testing
