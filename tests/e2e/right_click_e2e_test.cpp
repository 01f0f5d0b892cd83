// A right click in the real window, with the pointer's secondary button (XTest): a chat row opens
// that chat's options menu at the pointer, also while another row's is open; a text field keeps
// the engine's editing entries and selected text its copy, in the interface's language; and
// nowhere else (the page, a link in a message, a browser-panel page) does the engine's own menu
// with its back, forward and reload show.
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/tls_page_peer.hpp"
#include "support/named_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kSite = "pages.example.org";

// The page's helpers after kWaitForPage: the window point of an element, the contextmenu events
// the page saw (the classes from the element up, and whether the page took the event for a menu
// of its own), and the start-up layers put aside.
constexpr const char* kRightClick = R"js(
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const at = async (node, dx = 0.5, dy = 0.5) => {
    node.scrollIntoView({block: "nearest"});
    await twoFrames();
    const r = node.getBoundingClientRect();
    return [Math.round(r.left + r.width * dx), Math.round(r.top + r.height * dy)];
  };
  const ancestry = (node) => {
    const classes = [];
    for (; node && node !== document.body; node = node.parentElement) if (typeof node.className === "string" && node.className) classes.push(node.className);
    return classes.join(" < ");
  };
  if (!window.__rightClicks) {
    window.__rightClicks = [];
    window.addEventListener("contextmenu", (event) => window.__rightClicks.push(
        {on: ancestry(event.target), taken: event.defaultPrevented}));
  }
  const rightClicked = (count) => until(() => window.__rightClicks.length >= count && window.__rightClicks[count - 1],
                                         "the right click", () => JSON.stringify(window.__rightClicks));
  const openingsPutAside = async () => {
    await putTourAside();
    document.querySelector(".startup-layer button")?.click();
    await until(() => !document.querySelector(".startup-layer"), "the start-up animation put aside");
  };
  const row = (name) => [...document.querySelectorAll(".conversation-row")].find((r) => r.querySelector(".conversation-name").textContent === name);
)js";


json message(const std::string& role, const std::string& text) { return json{{"role", role}, {"content", text}}; }

class RightClickWindowTest : public WindowSceneTest {
 protected:
  void SetUp() override {
    WindowSceneTest::SetUp();
    seed_store({named_chat("c1", "Informe trimestral",
                     {message("user", "¿Dónde está el informe?"),
                      message("assistant", "Está publicado: véase [el informe completo](https://example.org/informe) y su resumen.")}),
                named_chat("c2", "Receta de pan", {message("user", "¿Cuánta harina?")}),
                named_chat("c3", "Viaje a Lima", {message("user", "Itinerario")})});
    site_.page("/", "<!doctype html><html><head><meta charset=utf-8><title>Página</title></head>"
                    "<body style='margin:0;height:100vh;background:#00a050'><p id=text>Un párrafo de la página.</p></body></html>");
    site_.start();
  }

  // Starts the program at `width` x `height` and waits for its page, openings put aside.
  void start(int width, int height) {
    auto hosts = fake_.host_map_entries();
    hosts[kSite] = site_.base_url();
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{},
                 environment(json{{"panel_certificate", site_.certificate().string()}}, hosts));
    ASSERT_TRUE(app_->wait_ready(60s));
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    window_ = *find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(run("await until(() => innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height) +
                    ", 'the size'); await openingsPutAside(); await until(() => row('Receta de pan'), 'the chat list'); return true;"));
  }

  // A page script after the helpers, in a program window; its answer, or none with a failure.
  std::optional<json> run(const std::string& body, const std::string& window = "main") {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kRightClick + body, 90s, window);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << (answer ? answer->dump() : "no answer");
      return std::nullopt;
    }
    return (*answer)["ok"];
  }

  void right_click(const json& at) {
    EXPECT_TRUE(click_at(x_.display(), window_.x + at[0].get<int>(), window_.y + at[1].get<int>(), PointerButton::Secondary)) << at.dump();
  }
  void click(const json& at) { EXPECT_TRUE(click_at(x_.display(), window_.x + at[0].get<int>(), window_.y + at[1].get<int>())) << at.dump(); }
  void press(const std::string& key) { EXPECT_TRUE(press_key(x_.display(), window_, key)) << key; }

  // The engine's menus on the screen once the window has handled a right click its page has
  // seen: the page answers after it asked the window for the engine's menu, and a second answer
  // comes after the window has sent to the screen what it drew meanwhile.
  std::vector<WindowInfo> engine_menus_after_page_saw_it(const std::string& window = "main") {
    for (int round = 0; round < 2; ++round) {
      auto answer = app_->script("return true;", 30s, window);
      EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    }
    return shown_popup_menus(x_.display());
  }

  // Waits until an engine menu shows; false when none comes.
  bool engine_menu_shows() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (shown_popup_menus(x_.display()).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // A menu that should not have shown is closed, so that the next case starts clean.
  void close_stray_menus() {
    if (!shown_popup_menus(x_.display()).empty()) press("Escape");
  }

  // The engine's menu once it shows and the window has sent to the screen what it drew; none when
  // no menu comes.
  std::optional<WindowInfo> engine_menu() {
    if (!engine_menu_shows()) return std::nullopt;
    auto menus = engine_menus_after_page_saw_it();
    if (menus.size() != 1) return std::nullopt;
    return menus.front();
  }

  // Escape closes the engine's menu; true once it is gone.
  bool engine_menu_closed() {
    press("Escape");
    return engine_menu_gone();
  }

  // Waits until no engine menu shows; false when one stays.
  bool engine_menu_gone() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!shown_popup_menus(x_.display()).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The interface's language chosen as a person chooses it: the settings' language list, `steps`
  // places down (up when negative) with the keyboard, then Escape back to the chat.
  void choose_language(int steps, const std::string& locale) {
    auto settings = run("return at(document.querySelector('.rail-button[data-tour=\"settings\"]'));");
    ASSERT_TRUE(settings);
    click(*settings);
    ASSERT_TRUE(run(R"js(
      const list = await until(() => document.querySelector(".settings-dialog select"), "the language list");
      list.focus();
      return await until(() => document.activeElement === list, "the list focused");)js"));
    for (int i = 0; i < std::abs(steps); ++i) press(steps > 0 ? "Down" : "Up");
    ASSERT_TRUE(run("return await until(() => document.documentElement.lang === '" + locale + "', 'the language " + locale + "');"));
    press("Escape");
    ASSERT_TRUE(run("return await until(() => !document.querySelector('.settings-dialog') && document.querySelector('.composer textarea'),"
                    "'the chat again') && true;"));
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  peers::TlsPagePeer site_{kSite};
  std::optional<AppProcess> app_;
  WindowInfo window_;
};

TEST_F(RightClickWindowTest, AChatRowOpensItsOptionsWhereThePointerIsAndThePageShowsNoEngineMenu) {
  start(1024, 700);

  // Places where the page has no menu of its own: the engine shows none either.
  struct Place {
    std::string name;
    std::string where;  // a page script answering the point to right-click
    std::string on;     // the class of the element the page saw the right click on
  };
  const std::vector<Place> places = {
      {"the chat's heading", "return at(document.querySelector('.conversation-heading'), 0.4);", "conversation-heading"},
      {"a message's text", "return at([...document.querySelectorAll('.message p')].find((p) => p.textContent.startsWith('Está publicado')), 0.05);",
       "message-body"},
      {"a link in a message", "return at(document.querySelector('.message a[href^=\"https://example.org\"]'));", "message-body"},
      {"the list's \"Nuevo chat\"", "return at(document.querySelector('.new-chat'));", "new-chat"},
  };
  int seen = 0;
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    auto where = run(place.where);
    ASSERT_TRUE(where);
    right_click(*where);
    auto page = run("return await rightClicked(" + std::to_string(++seen) + ");");
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["taken"], false) << page->dump();
    EXPECT_NE((*page)["on"].get<std::string>().find(place.on), std::string::npos) << page->dump();
    EXPECT_EQ(engine_menus_after_page_saw_it().size(), 0u) << "the engine's menu over " << place.name;
    close_stray_menus();
  }

  // A chat row: its options menu at the pointer, drawn over the page: its top left corner there, or
  // its bottom left corner where below the pointer the window has no room for it.
  auto pointer = run("return at(row('Receta de pan').querySelector('.conversation-name'), 0.3);");
  ASSERT_TRUE(pointer);
  right_click(*pointer);
  auto opened = run(R"js(
    const menu = await until(() => document.querySelector(".floating-menu[role=menu]"), "the options menu");
    const click = await rightClicked()js" + std::to_string(++seen) + R"js();
    const r = menu.getBoundingClientRect();
    return {taken: click.taken, left: Math.round(r.left), top: Math.round(r.top), bottom: Math.round(r.bottom), height: Math.round(r.height),
            inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, windowHeight: innerHeight,
            items: [...menu.querySelectorAll("[role=menuitem]")].map((item) => item.textContent),
            ground: getComputedStyle(menu).backgroundColor};
  )js");
  ASSERT_TRUE(opened);
  const json& menu = *opened;
  EXPECT_EQ(menu["taken"], true);
  EXPECT_EQ(menu["left"], (*pointer)[0]) << menu.dump();
  const int y = (*pointer)[1].get<int>();
  const bool room_below = y + menu["height"].get<int>() <= menu["windowHeight"].get<int>() - 6;
  EXPECT_EQ(menu[room_below ? "top" : "bottom"], y) << menu.dump();
  EXPECT_EQ(menu["inside"], true) << menu.dump();
  EXPECT_EQ(menu["items"], (json{"Abrir al lado", "Abrir en ventana nueva", "Cambiar nombre", "Fijar", "Seguir desde aquí en un nuevo chat",
                                 "Archivar", "Eliminar"}));
  EXPECT_EQ(engine_menus_after_page_saw_it().size(), 0u) << "the engine's menu over the chat row";
  screenshot("right-click-chat-row-1024.png");
  // Drawn: the menu's own ground inside its edge, where the list's row was.
  auto inside = screen_pixel(x_.display(), window_.x + menu["left"].get<int>() + 3,
                             window_.y + menu["top"].get<int>() + menu["height"].get<int>() / 2);
  ASSERT_TRUE(inside);
  EXPECT_EQ(fmt::format("rgb({}, {}, {})", (*inside >> 16) & 0xff, (*inside >> 8) & 0xff, *inside & 0xff), menu["ground"].get<std::string>());

  // Escape closes it as it closes the one "⋯" opens.
  press("Escape");
  ASSERT_TRUE(run("await until(() => !document.querySelector('.floating-menu'), 'the menu closed'); return true;"));

  // It is that chat's menu: "Cambiar nombre" renames "Receta de pan".
  right_click(*pointer);
  auto rename = run(R"js(
    const item = await until(() => [...document.querySelectorAll(".floating-menu [role=menuitem]")].find((b) => b.textContent === "Cambiar nombre"),
                             "the options menu again");
    return at(item);
  )js");
  ASSERT_TRUE(rename);
  click(*rename);
  auto named = run(R"js(
    const input = await until(() => document.querySelector(".rename-dialog input"), "the rename dialog");
    const name = input.value;
    [...document.querySelectorAll(".rename-dialog button")].find((b) => b.textContent === "Cancelar").click();
    return name;
  )js");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, "Receta de pan");

  // The wide window: the menu where the pointer is, for the eye.
  ASSERT_TRUE(resize_window(x_.display(), window_, 1600, 1000));
  window_ = *find_window(x_.display(), "KAVRO");
  auto wide = run("await until(() => innerWidth === 1600 && innerHeight === 1000, 'the size');"
                  "return at(row('Viaje a Lima').querySelector('.conversation-name'), 0.5);");
  ASSERT_TRUE(wide);
  right_click(*wide);
  ASSERT_TRUE(run("await until(() => document.querySelector('.floating-menu[role=menu]'), 'the options menu'); await twoFrames(); return true;"));
  screenshot("right-click-chat-row-1600.png");
}

TEST_F(RightClickWindowTest, ATextFieldKeepsTheEnginesCutAndPaste) {
  start(1024, 700);
  // The pointer's place on the composer's first letters, as the composer is now.
  const std::string first_letters = R"js(
    const box = await until(() => document.querySelector(".composer textarea"), "the composer");
    const style = getComputedStyle(box);
    const r = box.getBoundingClientRect();
    return [Math.round(r.left + parseFloat(style.paddingLeft) + 12), Math.round(r.top + parseFloat(style.paddingTop) + 8)];
  )js";
  // The composer holds a text, all of it selected.
  ASSERT_TRUE(run(R"js(
    const box = await until(() => document.querySelector(".composer textarea"), "the composer");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Texto que se corta y se pega");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.focus();
    box.select();
    return true;
  )js"));
  auto field = run(first_letters);
  ASSERT_TRUE(field);
  right_click(*field);
  ASSERT_TRUE(engine_menu_shows()) << "no menu over the text field";
  screenshot("right-click-composer.png");
  // Its first entry cuts the selected text.
  press("Down");
  press("Return");
  ASSERT_TRUE(run("const box = document.querySelector('.composer textarea');"
                  "await until(() => box.value === '', 'the text cut', () => box.value); return true;"));
  // Its first entry that applies to the empty field pastes the text back.
  field = run(first_letters);
  ASSERT_TRUE(field);
  right_click(*field);
  ASSERT_TRUE(engine_menu_shows()) << "no menu over the empty text field";
  press("Down");
  press("Return");
  auto pasted = run("const box = document.querySelector('.composer textarea');"
                    "return await until(() => box.value, 'the text pasted');");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, "Texto que se corta y se pega");
}

// Text a person selected in a message with a triple click: a right click on it offers the engine's
// copy, and what it copies is what the composer's paste then gives. The engine's entries read in
// the interface's language, not in the system's: over the composer, the English ones are the
// narrowest, and the Spanish and Portuguese ones are not drawn alike.
TEST_F(RightClickWindowTest, SelectedTextOffersCopyAndTheEnginesEntriesReadInTheInterfacesLanguage) {
  start(1024, 700);
  auto where = run("return at([...document.querySelectorAll('.message p')].find((p) => p.textContent.startsWith('Está publicado')), 0.05);");
  ASSERT_TRUE(where);
  ASSERT_TRUE(clicks_at(x_.display(), window_.x + (*where)[0].get<int>(), window_.y + (*where)[1].get<int>(), 3, 60ms));
  auto selected = run("return await until(() => getSelection().toString().includes('Está publicado') && getSelection().toString(),"
                      "'the paragraph selected');");
  ASSERT_TRUE(selected);
  screenshot("right-click-selection-before.png");
  right_click(*where);
  ASSERT_TRUE(engine_menu()) << "no copy over the selected text";
  screenshot("right-click-selection-copy.png");
  // Its first entry copies.
  press("Down");
  press("Return");
  ASSERT_TRUE(engine_menu_gone());

  // The composer, empty and focused: the first entry of the engine's menu that applies there pastes.
  const std::string composer = R"js(
    const box = await until(() => document.querySelector(".composer textarea"), "the composer");
    const style = getComputedStyle(box);
    const r = box.getBoundingClientRect();
    return [Math.round(r.left + parseFloat(style.paddingLeft) + 12), Math.round(r.top + parseFloat(style.paddingTop) + 8)];
  )js";
  auto field = run(composer);
  ASSERT_TRUE(field);
  click(*field);
  right_click(*field);
  ASSERT_TRUE(engine_menu_shows()) << "no menu over the empty composer";
  press("Down");
  press("Return");
  auto pasted = run("const box = document.querySelector('.composer textarea'); return await until(() => box.value, 'the text pasted');");
  ASSERT_TRUE(pasted);
  const auto trimmed = [](std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  };
  EXPECT_EQ(trimmed(pasted->get<std::string>()), trimmed(selected->get<std::string>()));

  // The composer's text, all of it selected, right-clicked in each language.
  struct Drawn {
    WindowInfo menu;
    std::optional<ScreenArea> pixels;
  };
  const auto composer_menu = [&](const std::string& locale) -> std::optional<Drawn> {
    SCOPED_TRACE(locale);
    if (!run("const box = document.querySelector('.composer textarea'); box.focus(); box.select();"
             "return await until(() => box.selectionStart === 0 && box.selectionEnd === box.value.length && box.value.length > 0, 'all selected');")) {
      return std::nullopt;
    }
    auto point = run(composer);
    if (!point) return std::nullopt;
    right_click(*point);
    auto menu = engine_menu();
    if (!menu) {
      ADD_FAILURE() << "no menu over the composer";
      return std::nullopt;
    }
    save_window_png(x_.display(), WindowInfo{0, 0, 0, 1600, 1000, true}, artifact_folder() / ("right-click-composer-" + locale + ".png"));
    Drawn drawn{*menu, screen_area(x_.display(), menu->x, menu->y, menu->width, menu->height)};
    EXPECT_TRUE(engine_menu_closed());
    return drawn;
  };
  auto spanish = composer_menu("es");
  choose_language(1, "en");
  auto english = composer_menu("en");
  choose_language(1, "pt-BR");
  auto portuguese = composer_menu("pt-BR");
  ASSERT_TRUE(spanish && english && portuguese);
  EXPECT_LT(english->menu.width, spanish->menu.width) << "\"Select All\" against \"Seleccionar todo\"";
  EXPECT_LT(english->menu.width, portuguese->menu.width) << "\"Select All\" against \"Selecionar tudo\"";
  ASSERT_TRUE(spanish->pixels && portuguese->pixels);
  EXPECT_TRUE(spanish->menu.width != portuguese->menu.width || spanish->menu.height != portuguese->menu.height ||
              spanish->pixels->rgb != portuguese->pixels->rgb)
      << "the Spanish and the Portuguese menus are drawn alike";

  // Over the selected message, in Portuguese and in the wide window too, the engine offers its copy.
  ASSERT_TRUE(resize_window(x_.display(), window_, 1600, 1000));
  window_ = *find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(run("return await until(() => innerWidth === 1600 && innerHeight === 1000, 'the size') && true;"));
  where = run("return at([...document.querySelectorAll('.message p')].find((p) => p.textContent.startsWith('Está publicado')), 0.05);");
  ASSERT_TRUE(where);
  ASSERT_TRUE(clicks_at(x_.display(), window_.x + (*where)[0].get<int>(), window_.y + (*where)[1].get<int>(), 3, 60ms));
  ASSERT_TRUE(run("return await until(() => getSelection().toString().includes('Está publicado'), 'the paragraph selected again');"));
  right_click(*where);
  EXPECT_TRUE(engine_menu()) << "no copy over the selected text in Portuguese";
  screenshot("right-click-selection-copy-pt-BR-1600.png");
  close_stray_menus();
}

// With one chat row's options menu open, a right click on another row that the person sees opens
// that row's menu at the pointer, and only that one; again and again, rows above and below, at
// both window sizes.
TEST_F(RightClickWindowTest, ARightClickOnAnotherChatRowOpensItsMenuWhileOneIsOpen) {
  start(1024, 700);
  const std::vector<std::string> names = {"Receta de pan", "Viaje a Lima", "Informe trimestral"};
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    ASSERT_TRUE(resize_window(x_.display(), window_, size.width, size.height));
    window_ = *find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(run(fmt::format("return await until(() => innerWidth === {} && innerHeight === {}, 'the size') && true;", size.width, size.height)));
    for (int round = 0; round < 7; ++round) {
      // The round's row, else the next one: a menu opened upwards at a low row covers those above it.
      std::vector<std::string> order;
      for (std::size_t i = 0; i < names.size(); ++i) order.push_back(names[(static_cast<std::size_t>(round) + i) % names.size()]);
      SCOPED_TRACE(fmt::format("round {}", round));
      // A point of the row that no open menu covers, on its name or at its left edge, and not in
      // line with the open menu's left edge, so that the new menu tells itself from the old.
      auto point = run(fmt::format(R"js(
        const open = document.querySelector(".floating-menu[role=menu]")?.getBoundingClientRect();
        for (const name of {}) {{
          const r = row(name);
          for (const [node, fraction] of [[r.querySelector(".conversation-name"), 0.15], [r.querySelector(".conversation-name"), 0.5], [r, 0.02]]) {{
            const p = await at(node, fraction);
            const hit = document.elementFromPoint(p[0], p[1]);
            if (hit && r.contains(hit) && (!open || Math.round(open.left) !== p[0])) return p;
          }}
        }}
        return null;
      )js",
                                   json(order).dump()));
      ASSERT_TRUE(point && point->is_array()) << "every row is hidden under the open menu";
      right_click(*point);
      // One menu, its left edge at the pointer, and the pointer within its height, its foot included
      // (opened upwards where below it the window has no room).
      auto opened = run(fmt::format(R"js(
        const placed = () => {{
          const menus = [...document.querySelectorAll(".floating-menu[role=menu]")];
          const r = menus[0]?.getBoundingClientRect();
          return menus.length === 1 && Math.round(r.left) === {0} && Math.round(r.top) <= {1} && {1} <= Math.round(r.bottom);
        }};
        return await until(placed, "the row's menu at the pointer", () => JSON.stringify([...document.querySelectorAll(".floating-menu")]
            .map((m) => m.getBoundingClientRect())));
      )js",
                                    (*point)[0].get<int>(), (*point)[1].get<int>()));
      ASSERT_TRUE(opened);
    }
    screenshot("right-click-second-row-" + size.name() + ".png");
    press("Escape");
    ASSERT_TRUE(run("return await until(() => !document.querySelector('.floating-menu'), 'the menu closed') && true;"));
  }
}

TEST_F(RightClickWindowTest, ABrowserPanelPageShowsNoEngineNavigationAndKeepsCopy) {
  start(1024, 700);
  auto opened = run(R"js(
    await window.__KAVRO_IPC__.invoke("browser_open", {id: "t1", chat: "c1", address: "pages.example.org",
                                                       area: {x: 600, y: 120, width: 400, height: 400}});
    return true;
  )js");
  ASSERT_TRUE(opened);
  const std::string view = "browser-r8-t1";
  // The panel's page has loaded and counts its right clicks.
  std::optional<json> counting;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    counting = app_->script("if (document.readyState !== 'complete' || !document.getElementById('text')) return false;"
                            "if (!window.__rightClicks) { window.__rightClicks = 0; addEventListener('contextmenu', () => window.__rightClicks++); }"
                            "return true;",
                            5s, view);
    if (counting && counting->value("ok", json()) == true) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(counting && (*counting)["ok"] == true) << (counting ? counting->dump() : "no answer");
  const auto right_clicks_seen = [&](int count) {
    auto seen = app_->script("const started = Date.now(); while (window.__rightClicks < " + std::to_string(count) +
                                 " && Date.now() - started < 30000) await new Promise((resolve) => setTimeout(resolve, 20));"
                                 "return window.__rightClicks;",
                             40s, view);
    return seen && seen->contains("ok") ? (*seen)["ok"].get<int>() : -1;
  };

  // On the page's ground: no menu (the engine's would hold back, forward, stop and reload).
  right_click(json{800, 450});
  ASSERT_EQ(right_clicks_seen(1), 1);
  EXPECT_EQ(engine_menus_after_page_saw_it(view).size(), 0u) << "the engine's navigation menu over the panel's page";
  close_stray_menus();

  // On text the person selected: the engine's menu, to copy it.
  auto text = app_->script("const text = document.getElementById('text'); getSelection().selectAllChildren(text);"
                           "const r = text.getBoundingClientRect(); return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];",
                           10s, view);
  ASSERT_TRUE(text && text->contains("ok")) << (text ? text->dump() : "no answer");
  right_click(json{600 + (*text)["ok"][0].get<int>(), 120 + (*text)["ok"][1].get<int>()});
  EXPECT_TRUE(engine_menu_shows()) << "no menu over the selected text";
  screenshot("right-click-panel-selection.png");
  close_stray_menus();
}

}  // namespace
}  // namespace kavro::testing
