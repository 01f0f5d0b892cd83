// The floating menus in the real window with real clicks and keys (XTest), on a home of three
// hundred chats, at a small laptop's size and a large screen's: every menu opens inside the window
// with each item pressable (the chat list's scroll bar not drawn over a row's menu), a chat's first
// message's menu below its button and clear of the heading, and each menu opened by its keys takes
// the focus to its first item and gives it back to its opener on Escape.
#include "e2e/page_scene.hpp"
#include "e2e/row_focus_words.hpp"
#include "support/named_chat.hpp"

#include "common/digest.hpp"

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

constexpr const auto& kSizes = kTriedSizes;

// The page's helpers after kWaitForPage: rows, what has the focus, boxes against the window.
constexpr const char* kMenuHelpers = R"js(
  const rows = () => [...document.querySelectorAll(".sidebar-sections .conversation-select")].filter((n) => !n.closest("details:not([open])"));
  const row = (name) => rows().find((n) => rowName(n) === name);
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // Waits for the node's box to stand still over a few frames.
  const still = async (node) => {
    let last = "";
    for (let same = 0, frames = 0; same < 4 && frames < 300; frames += 1) {
      await frame();
      const box = JSON.stringify(node.getBoundingClientRect());
      same = box === last ? same + 1 : 0;
      last = box;
    }
    return node;
  };
  const centre = (node) => { const r = node.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
  const inWindow = (node) => {
    const r = node.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  };
  // Every item of a menu inside the window and the topmost thing at its middle: a press reaches it.
  const unpressable = (menu) => [...menu.querySelectorAll('[role^="menuitem"]')]
      .filter((item) => { const [x, y] = centre(item); return !inWindow(item) || !item.contains(document.elementFromPoint(x, y)); })
      .map((item) => item.textContent.trim());
)js";

json said(const std::string& role, const std::string& text) { return json{{"role", role}, {"content", text}}; }

// An answer that delivered a verified report named `title`.
json delivered(const std::string& title, const std::string& report) {
  return json{{"role", "assistant"},
              {"content", "Aquí tienes el informe."},
              {"artifact_content", report},
              {"generated_artifact",
               {{"status", "FILE_CREATED_AND_READBACK_VERIFIED"}, {"sha256", common::sha256_hex(report)}, {"title", title}}}};
}

constexpr const char* kReport2023 = "Relatório de vendas do trimestre 2023.md";
constexpr const char* kReport2024 = "Relatório de vendas do trimestre 2024.md";

// 300 chats, "Chat 299" the newest, and "Informes" with two reports of one start, the one shown.
vertex::Data many_chats() {
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("c{:03}", i);
    store.conversations.push_back(named_chat(id, fmt::format("Chat {:03}", i), {said("user", fmt::format("Pregunta {}", i)), said("assistant", "Respuesta breve.")}));
    store.chat_metadata[id] = json{{"updated", 10000 + i}};
  }
  store.conversations.push_back(named_chat("r2", "Informes", {said("user", "Dos informes, por favor"), delivered(kReport2023, "# 2023\n\nVentas."),
                                                              said("user", "Y el del año siguiente"), delivered(kReport2024, "# 2024\n\nVentas.")}));
  store.chat_metadata["r2"] = json{{"updated", 20000}};
  store.selected = "r2";
  return store;
}

class FloatingMenusWindowTest : public PageSceneTest {
 protected:
  FloatingMenusWindowTest() : PageSceneTest(std::string(kRowFocusWords) + kMenuHelpers, "1920x1080x24") {}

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

  void click(const json& at, PointerButton button = PointerButton::Primary) {
    ASSERT_TRUE(at.is_array()) << at.dump();
    EXPECT_TRUE(click_at(x_.display(), window_.x + at[0].get<int>(), window_.y + at[1].get<int>(), button)) << at.dump();
  }
  // Clicks the middle of what the page expression `element` finds, once it stands still.
  // Clicks the middle of what the page expression `element` finds, once it stands still and a
  // press there reaches it.
  void click_on(const std::string& element, PointerButton button = PointerButton::Primary) {
    click(state(fmt::format(R"js(
      const node = await until(() => {0}, {1});
      for (const started = Date.now(); ;) {{
        await still(node);
        // Its middle, else the first point along its middle line that a press reaches (a list's
        // scroll bar takes the presses over its side).
        const [x, y] = centre(node);
        const r = node.getBoundingClientRect();
        const xs = [x];
        for (let along = r.left + 2; along < r.right - 1; along += 2) xs.push(Math.round(along));
        const reached = xs.find((at) => node.contains(document.elementFromPoint(at, y)));
        if (reached !== undefined) return [reached, y];
        if (Date.now() - started > 30000) throw "no press reaches " + {1} + " at " + [x, y] + ": " + document.elementFromPoint(x, y)?.outerHTML.slice(0, 120);
      }})js",
                            element, json(element).dump())),
          button);
  }
  json focus_once(const std::string& expected) {
    return state(fmt::format("return await until(() => focused() === {0} && focused(), 'the focus on ' + {0}, focused);", json(expected).dump()));
  }
  // Puts the focus on the row `name` (brought into view) as the list's arrows would.
  void focus_row(const std::string& name) {
    ASSERT_EQ(state(fmt::format("const r = await until(() => row({0}), {0}); r.scrollIntoView({{block: 'center'}}); r.focus();"
                                "return await until(() => focused() === 'row ' + {0} && focused(), 'the row focused', focused);",
                                json(name).dump())),
              json("row " + name));
  }
  // Brings the chat's first message to the top of its list by the Home key, under the heading.
  void first_message_at_the_top() {
    ASSERT_TRUE(run("const list = document.querySelector('.messages'); list.tabIndex = list.tabIndex; list.focus(); return true;"));
    press("Home");
    ASSERT_TRUE(run("const b = document.querySelector('.message-more > button'), list = document.querySelector('.messages');"
                    "const heading = () => document.querySelector('.conversation-heading').getBoundingClientRect().bottom;"
                    "return await until(() => list.scrollTop === 0 && b.getBoundingClientRect().top >= heading(), 'the first message in view') && true;"));
  }
  // The language chosen in the settings (Ctrl+,) by the arrows of its list, `steps` down.
  void language(int steps, const std::string& locale) {
    press("comma", {"Control_L"});
    ASSERT_TRUE(run("const list = await until(() => document.querySelector('.settings-dialog select'), 'the language list'); list.focus(); return true;"));
    for (int i = 0; i < std::abs(steps); ++i) press(steps > 0 ? "Down" : "Up");
    ASSERT_TRUE(run(fmt::format("return await until(() => document.documentElement.lang === {0}, 'the language ' + {0});", json(locale).dump())));
    press("Escape");
    ASSERT_TRUE(run("return await until(() => !document.querySelector('.settings-dialog'), 'the settings closed');"));
  }
};

// Each floating menu: what opens it, its panel, and whether a right click opens it.
struct Opened {
  std::string what;
  std::string opener;
  std::string panel;
  bool right_click = false;
};

// The lowest row of the list, scrolled to its end.
constexpr const char* kLowRow = "(() => { const r = rows().at(-1); r.scrollIntoView({block: 'end'}); return r; })()";
constexpr const char* kFirstMessageMenu = ".message-more-menu";

TEST_F(FloatingMenusWindowTest, EveryFloatingMenuOpensInsideTheWindowWithEachItemPressable) {
  const std::string low_row = kLowRow;
  const std::vector<Opened> menus = {
      {"a low row's ⋯", low_row + ".closest('.conversation-row').querySelector('.conversation-options')", ".floating-menu"},
      {"a low row's right click", low_row + ".querySelector('.conversation-name')", ".floating-menu", true},
      // The chat's first message brought to the top of the list, under the heading.
      {"the first message's Más opciones", "document.querySelector('.message-more > button')", kFirstMessageMenu},
      {"the heading's ⋯", "document.querySelector('.chat-menu > .heading-button')", ".chat-menu-items"},
      {"the agent mode's Automático", "document.querySelector('.intelligence-menu > button')", ".intelligence-menu-items"},
      {"the attach menu", "document.querySelector('.attach-button')", ".attach-menu"},
      {"the side panel's ⋯", "document.querySelector('.resource-menu > button')", ".resource-menu-items"},
      {"the tabs' menu", "document.querySelector('.open-tabs-menu > summary')", ".open-tabs-menu .menu-items"},
      {"the menu bar's Archivo", "document.querySelector('.menubar-menu > summary')", ".menubar-menu .menubar-panel"},
  };
  // A tab in the side panel: the report's.
  click_on("document.querySelector('.artifact-card .artifact-toggle')");
  ASSERT_TRUE(run("return await until(() => document.querySelector('.resource-panel [role=tab]'), 'the report tab') && true;"));
  for (const std::string locale : {"es", "en", "pt-BR"}) {
    if (locale != "es") language(1, locale);
    for (const WindowSize& size : kSizes) {
      // The other languages are looked at: the menus' places do not depend on them.
      if (locale != "es" && size.width != 1024) continue;
      resize(size);
      for (const Opened& menu : menus) {
        SCOPED_TRACE(locale + " " + size.name() + " " + menu.what);
        if (menu.panel == kFirstMessageMenu) {
          first_message_at_the_top();
          if (HasFatalFailure()) return;
        }
        click_on(menu.opener, menu.right_click ? PointerButton::Secondary : PointerButton::Primary);
        auto seen = state(fmt::format(R"js(
          const shown = (node) => node && !node.closest("details:not([open])") && node.getClientRects().length > 0 && node;
          const panel = await still(await until(() => shown(document.querySelector({0})), {0}));
          const r = panel.getBoundingClientRect();
          const list = document.querySelector(".sidebar-sections");
          const l = list.getBoundingClientRect();
          // Where the list's scroll bar runs under the menu, a point of the menu's side padding, and a
          // point of its other side's padding at the same height: both the menu's own colour.
          const bar = l.left + list.clientLeft + list.clientWidth;
          const pad = parseFloat(getComputedStyle(panel).paddingLeft) + panel.clientLeft;
          const x = Math.max(bar + 1, r.left + 1);
          const over = r.left <= bar + 1 && x < r.left + pad - 1 && r.top < l.bottom;
          const y = Math.round(Math.min(r.top + r.height / 2, l.bottom - 4));
          // The first message's menu: below its button, clear of the chat's heading.
          const opener = {1}.getBoundingClientRect();
          const heading = document.querySelector(".conversation-heading").getBoundingClientRect();
          return {{inside: inWindow(panel), unpressable: unpressable(panel), box: [r.left, r.top, r.right, r.bottom].map(Math.round),
                  below: r.top >= opener.bottom, clear: r.top >= heading.bottom,
                  bar: over ? [Math.round(x), y] : null, frame: [Math.round(r.right - pad + 1), y]}};)js",
                                           json(menu.panel).dump(), menu.opener));
        EXPECT_EQ(seen["inside"], true) << seen.dump();
        EXPECT_EQ(seen["unpressable"], json::array()) << seen.dump();
        if (menu.panel == kFirstMessageMenu) {
          EXPECT_EQ(seen["below"], true) << "not below its button: " << seen.dump();
          EXPECT_EQ(seen["clear"], true) << "under the chat's heading: " << seen.dump();
        }
        if (seen["bar"].is_array()) {
          // The pixel where the scroll bar runs is the menu's own, as the pixel of its frame beside it.
          const auto at = [&](const json& point) { return screen_pixel(x_.display(), window_.x + point[0].get<int>(), window_.y + point[1].get<int>()); };
          EXPECT_EQ(at(seen["bar"]), at(seen["frame"])) << seen.dump();
        }
        if (menu.what == "a low row's ⋯" || menu.what == "the first message's Más opciones" || menu.what == "the agent mode's Automático" ||
            menu.what == "the menu bar's Archivo")
          screenshot(fmt::format("menus-{}-{}-{}.png", locale, size.name(), menu.panel.substr(menu.panel.rfind('.') + 1)));
        if (!seen["inside"].is_boolean()) screenshot(fmt::format("menus-unopened-{}-{}.png", locale, size.name()));
        press("Escape");
        const bool closed = run(fmt::format("const p = () => document.querySelector({0}); return await until(() => !p() || !!p().closest('details:not([open])') || !p().getClientRects().length, 'closed');", json(menu.panel).dump())).has_value();
        EXPECT_TRUE(closed);
        if (!closed) {
          screenshot(fmt::format("menus-unclosed-{}-{}.png", locale, size.name()));
          press("Escape");
        }
      }
    }
  }
}

// The issue a person met: the lowest chat of the list deleted by real clicks on its menu's last item.
TEST_F(FloatingMenusWindowTest, TheLowestChatIsDeletedByClicksOnItsMenusLastItem) {
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    const json lowest = state(std::string("return rowName(") + kLowRow + ");");
    ASSERT_TRUE(lowest.is_string()) << lowest.dump();
    click_on(std::string(kLowRow) + ".closest('.conversation-row').querySelector('.conversation-options')");
    click_on("[...document.querySelectorAll('.floating-menu [role=menuitem]')].find((item) => item.textContent === 'Eliminar')");
    // Gone from the list, in the Papelera.
    EXPECT_EQ(state(fmt::format(R"js(
      const name = {0};
      await until(() => !row(name) && [...document.querySelectorAll(".trash-row .conversation-name")].some((n) => n.textContent === name),
                  "the chat in the Papelera");
      return true;)js",
                                lowest.dump())),
              json(true));
  }
}

// Each menu opened by its keys: the key, and whether it is held with Shift.
struct ByKeys {
  std::string what;
  std::string opener;
  std::string panel;
  std::string key = "Return";
  bool shift = false;
};

TEST_F(FloatingMenusWindowTest, EveryFloatingMenuOpenedByKeysTakesTheFocusAndGivesItBackOnEscape) {
  click_on("document.querySelector('.artifact-card .artifact-toggle')");
  ASSERT_TRUE(run("return await until(() => document.querySelector('.resource-panel [role=tab]'), 'the report tab') && true;"));
  const std::vector<ByKeys> menus = {
      {"a low row's menu by Shift+F10", std::string(kLowRow), ".floating-menu", "F10", true},
      {"the first message's Más opciones", "document.querySelector('.message-more > button')", kFirstMessageMenu},
      {"the heading's ⋯", "document.querySelector('.chat-menu > .heading-button')", ".chat-menu-items"},
      {"the attach menu", "document.querySelector('.attach-button')", ".attach-menu"},
      {"the side panel's ⋯", "document.querySelector('.resource-menu > button')", ".resource-menu-items"},
      {"the menu bar's Archivo", "document.querySelector('.menubar-menu > summary')", ".menubar-menu .menubar-panel"},
  };
  for (const WindowSize& size : kSizes) {
    resize(size);
    for (const ByKeys& menu : menus) {
      SCOPED_TRACE(size.name() + " " + menu.what);
      if (menu.panel == kFirstMessageMenu) {
        first_message_at_the_top();
        if (HasFatalFailure()) return;
      }
      ASSERT_TRUE(run(fmt::format("const node = await still(await until(() => {0}, 'the opener')); node.focus();"
                                  "return await until(() => document.activeElement === node, 'the opener focused') && true;",
                                  menu.opener)));
      press(menu.key, menu.shift ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
      // The focus on the menu's first item, the menu inside the window.
      const json opened = state(fmt::format(R"js(
        const panel = await until(() => document.activeElement?.closest({0}), "the focus in the menu", () => focused());
        await still(panel);
        return {{item: document.activeElement.matches('[role^="menuitem"]'), first: document.activeElement === panel.querySelector('[role^="menuitem"]:not(:disabled)'),
                inside: inWindow(panel), unpressable: unpressable(panel)}};)js",
                                            json(menu.panel).dump()));
      EXPECT_EQ(opened, (json{{"item", true}, {"first", true}, {"inside", true}, {"unpressable", json::array()}}));
      if (size.width == 1024 && menu.shift) screenshot("menus-by-keys-low-row-1024x700.png");
      press("Escape");
      // Closed, the focus back on what opened it.
      EXPECT_EQ(state(fmt::format(R"js(
        const opener = {0};
        await until(() => !document.activeElement?.closest({1}) && document.activeElement === opener, "the focus back on the opener", () => focused());
        return true;)js",
                                  menu.opener, json(menu.panel).dump())),
                json(true));
    }
  }
}

}  // namespace
}  // namespace kavro::testing
