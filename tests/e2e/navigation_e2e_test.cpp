// The navigation around the chat in the real window: the chat list over a seeded store, the
// settings with the desktop's colour scheme, and the guided tour; what a start keeps.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kWaitForPage: a click as a pointer makes it, and a menu item chosen.
constexpr const char* kPage = R"(
  const click = (element) => { element.dispatchEvent(new PointerEvent("pointerdown", {bubbles: true})); element.click(); };
  const menuItem = async (menu, item) => {
    const details = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === menu);
    details.querySelector("summary").click();
    await until(() => details.open, "menu " + menu);
    // An item's name, without the keys shown at its end.
    click([...details.querySelectorAll("[role=menuitem]")].find((b) => b.firstChild.textContent === item));
  };
)";

// All the starts in one test share `home_`, and that is how a later start can show what an earlier
// one kept. Another test begins with an empty home.
class NavigationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }

  // Points the desktop's configuration at the test's home, where `desktop_prefers_dark` writes
  // GTK's file. Without it the result could depend on the settings of the machine that runs the
  // test.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (home_.path() / ".config").string()}};
  }
  // The desktop's colour scheme as GTK's settings file states it.
  void desktop_prefers_dark(bool dark) {
    // Called twice in the theme test; a folder that is already there is no error.
    fs::create_directories(home_.path() / ".config/gtk-3.0");
    write_file(home_.path() / ".config/gtk-3.0/settings.ini",
               std::string("[Settings]\ngtk-application-prefer-dark-theme=") + (dark ? "1" : "0") + "\n");
  }
  // One start that sets the page's stored values (local storage) and ends as the person does.
  void seed_page(const std::string& items) {
    AppProcess app(x_.display(), home_.path(), {}, environment());
    ASSERT_TRUE(app.wait_ready(60s));
    auto seeded = app.script(std::string(kWaitForPage) + kPage + "for (const [key, value] of Object.entries(" + items +
                             ")) localStorage.setItem(key, JSON.stringify(value)); return true;");
    ASSERT_TRUE(seeded && seeded->contains("ok")) << (seeded ? seeded->dump() : "no answer");
    app.send(json{{"id", "close"}, {"close", "main"}});
    // The exit is awaited so that the next start finds the home free and the stored values
    // written.
    ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0));
  }
  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  XvfbServer x_;
  TempDir home_;
};

// Polls the file system until `done` holds or the time runs out.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The steady clock is not moved by a change of the system's time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

json message(const std::string& role, const std::string& text) { return json{{"role", role}, {"content", text}}; }

// Two starts over one home: the first reads the sections, searches, sorts, widens and collapses
// the list; the second, with nothing seeded in between, must find the collapse, the width and the
// sort again.
TEST_F(NavigationWindowTest, TheChatListShowsItsSectionsAndKeepsWidthSortsAndCollapseAcrossAStart) {
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  const auto conversation = [](std::string id, std::string name, std::vector<json> messages) {
    records::Conversation chat;
    chat.id = std::move(id);
    chat.name = std::move(name);
    for (auto& m : messages) chat.messages.emplace_back(std::move(m));
    return chat;
  };
  // One chat for each section, and a fourth without messages. That one is pinned too, yet the
  // expected pinned list holds just "Informe trimestral", so a chat with no messages is not
  // listed.
  store.conversations = {
      conversation("c1", "Informe trimestral", {message("user", "Resume el trimestre"), message("assistant", "Ventas al alza.")}),
      conversation("c2", "Receta de pan", {message("user", "¿Cuánta harina?")}),
      conversation("c3", "Viaje a Lima", {message("user", "Itinerario")}),
      conversation("c4", "Vacío", {}),
  };
  store.chat_metadata = {{"c1", json{{"pinned", true}, {"updated", 300}}},
                         {"c2", json{{"updated", 200}}},
                         {"c3", json{{"archived", true}, {"updated", 100}}},
                         {"c4", json{{"pinned", true}}}};
  store.selected = "c2";
  fs::create_directories(home_.path() / ".kavro/private-r8");
  write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  // Marks the tour as done and turns the start-up animation off, so that neither lies over the
  // list in the steps and screenshots below.
  seed_page(R"({"kavro-guia-v1": {"done": true}, "kavro-appearance-r8": {"intro": false}})");

  {
    AppProcess app(x_.display(), home_.path(), {}, environment());
    ASSERT_TRUE(app.wait_ready(60s));
    // The search text is set through the prototype's own setter and then announced with an input
    // event that bubbles, so the page's listeners take it as typing. The pinned section going
    // empty is the sign that the search has been applied. The sort menu's box is measured while it
    // is open, since the choice closes it. The width is awaited at the column's right edge, as the
    // key presses return before the new layout is there.
    auto shown = app.script(std::string(kWaitForPage) + kPage + R"(
      const section = (name) => [...document.querySelectorAll(".sidebar-section")].find((s) =>
          s.querySelector(":scope > summary span").textContent === name);
      const names = (name) => [...section(name).querySelectorAll(".conversation-name")].map((n) => n.textContent);
      await until(() => document.querySelector(".conversation-row.selected"), "selected row");
      const before = {pinned: names("Fijados"), recent: names("Recientes"), archived: names("Archivados")};
      // A search typed in capitals; the archived section keeps only what it finds too.
      const search = document.querySelector(".sidebar-search");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(search, "PAN");
      search.dispatchEvent(new Event("input", {bubbles: true}));
      await until(() => names("Fijados").length === 0, "search");
      const searched = {pinned: names("Fijados"), recent: names("Recientes"), archived: names("Archivados")};
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(search, "");
      search.dispatchEvent(new Event("input", {bubbles: true}));
      // The archived section sorted by name, through its sort menu.
      section("Archivados").querySelector(".section-filter").click();
      const menu = await until(() => document.querySelector(".floating-menu"), "sort menu");
      const placed = menu.getBoundingClientRect();
      click([...menu.querySelectorAll("[role=menuitemradio]")].find((b) => b.textContent === "Por nombre"));
      // The list two steps wider, by keyboard.
      const resizer = document.querySelector(".sidebar-resizer");
      for (let i = 0; i < 2; i++) resizer.dispatchEvent(new KeyboardEvent("keydown", {key: "ArrowRight", bubbles: true}));
      // The navigation column (rail, list and its edge) follows the width.
      const column = document.querySelector(".navigation-shell");
      await until(() => Math.round(column.getBoundingClientRect().right) === 268, "width");
      // The options menu of a row, open for the screenshot.
      document.querySelector(".conversation-row.selected .conversation-options").click();
      await until(() => document.querySelector(".floating-menu [role=menuitem]"), "options menu");
      return {before, searched, menuInWindow: placed.right <= innerWidth && placed.left >= 0,
              width: getComputedStyle(document.documentElement).getPropertyValue("--kavro-sidebar-width")};
    )", 60s);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->contains("ok")) << shown->dump();
    // "PAN" finds "Receta de pan", so the search ignores case. The empty lists are written as
    // `json::array()` because an empty pair of braces would not make an array. The names in single
    // braces become arrays of one.
    EXPECT_EQ((*shown)["ok"], (json{{"before", {{"pinned", {"Informe trimestral"}}, {"recent", {"Receta de pan"}}, {"archived", {"Viaje a Lima"}}}},
                                    {"searched", {{"pinned", json::array()}, {"recent", {"Receta de pan"}}, {"archived", json::array()}}},
                                    {"menuInWindow", true},
                                    {"width", "268px"}}));
    // Taken here because the row's options menu is still open; the next script begins by closing
    // it with Escape.
    screenshot("chat-list.png");

    auto collapsed = app.script(std::string(kWaitForPage) + kPage + R"(
      document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));
      await menuItem("Ver", "Mostrar u ocultar chats");
      await until(() => getComputedStyle(document.querySelector(".conversation-sidebar")).display === "none", "collapse");
      return Math.round(document.querySelector(".main").getBoundingClientRect().left);
    )");
    ASSERT_TRUE(collapsed);
    // With the list hidden, the main part begins at 44 pixels, the width of the rail that stays.
    // Without an "ok" in the answer, `[]` gives null, the comparison fails and the dump shows why.
    EXPECT_EQ((*collapsed)["ok"], 44) << collapsed->dump();
    app.send(json{{"id", "close"}, {"close", "main"}});
    ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0));
  }

  // The block above has ended the first process, so this one has the home to itself.
  AppProcess again(x_.display(), home_.path(), {}, environment());
  ASSERT_TRUE(again.wait_ready(60s));
  // `hidden` is read before the menu is used, since the same menu item that collapsed the list now
  // shows it. The column's edge then tells whether the width came back, and the sort is read from
  // where the page stores it.
  auto kept = again.script(std::string(kWaitForPage) + kPage + R"(
    const hidden = getComputedStyle(document.querySelector(".conversation-sidebar")).display === "none";
    await menuItem("Ver", "Mostrar u ocultar chats");
    const list = document.querySelector(".conversation-sidebar");
    await until(() => getComputedStyle(list).display !== "none", "shown again");
    return {hidden, right: Math.round(document.querySelector(".navigation-shell").getBoundingClientRect().right),
            sorts: JSON.parse(localStorage.getItem("kavro-sidebar-sorts-v2")).archived};
  )", 90s);
  // Longer than the page's own waits, so that a wait that fails names itself.
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["ok"], (json{{"hidden", true}, {"right", 268}, {"sorts", "name"}})) << kept->dump();
}

// Goes through both ways a setting takes effect: at once on the open page, and on a new start. The
// desktop is dark for the first start and light for the second, to tell a kept choice from one
// that follows the system.
TEST_F(NavigationWindowTest, SettingsApplyAtOnceAndAtTheNextStartAndTheSystemThemeFollowsTheDesktop) {
  // Written before the app starts, so that the first page already opens on a dark desktop.
  desktop_prefers_dark(true);
  seed_page(R"({"kavro-guia-v1": {"done": true}, "kavro-appearance-r8": {"theme": "system", "intro": false}})");
  {
    AppProcess app(x_.display(), home_.path(), {}, environment());
    ASSERT_TRUE(app.wait_ready(60s));
    // The system's theme is noted before anything is chosen. The sections are found by their
    // Spanish names, so the language is changed last; the page's title turning to "Settings" is
    // the sign that the new language is in place.
    auto changed = app.script(std::string(kWaitForPage) + kPage + R"(
      const system = {theme: document.documentElement.dataset.theme, dark: matchMedia('(prefers-color-scheme: dark)').matches};
      await menuItem("Ver", "Configuración");
      const dialog = await until(() => document.querySelector(".settings-dialog"), "settings");
      const section = (name) => [...dialog.querySelectorAll("nav button")].find((b) => b.textContent.includes(name));
      section("Apariencia").click();
      (await until(() => dialog.querySelector(".choice-light"), "theme buttons")).click();
      await until(() => document.documentElement.dataset.theme === "light", "light theme");
      section("General").click();
      const select = await until(() => dialog.querySelector("select"), "language");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "en");
      select.dispatchEvent(new Event("change", {bubbles: true}));
      await until(() => document.querySelector(".page-head h1").textContent === "Settings", "English");
      return {system, title: document.querySelector(".page-head h1").textContent, lang: document.documentElement.lang,
              heading: dialog.querySelector(".settings-heading").textContent};
    )");
    ASSERT_TRUE(changed);
    ASSERT_TRUE(changed->contains("ok")) << changed->dump();
    EXPECT_EQ((*changed)["ok"], (json{{"system", {{"theme", "dark"}, {"dark", true}}},
                                      {"title", "Settings"},
                                      {"lang", "en"},
                                      {"heading", "General"}}));
    // The dialog is still open, so the picture shows the light theme and the English texts
    // together.
    screenshot("settings-light-english.png");
    app.send(json{{"id", "close"}, {"close", "main"}});
    ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0));
  }

  // The next start, on a light desktop: the choices are kept, and "system" now reads light.
  desktop_prefers_dark(false);
  AppProcess again(x_.display(), home_.path(), {}, environment());
  ASSERT_TRUE(again.wait_ready(60s));
  // The menu is now found by its English names, so a language that was not kept would already fail
  // here. After "system" is chosen the theme goes from light to light, which gives nothing to wait
  // for on the page; the stored value is awaited instead.
  auto kept = again.script(std::string(kWaitForPage) + kPage + R"(
    const kept = {theme: document.documentElement.dataset.theme, title: document.querySelector(".page-head h1").textContent,
                  lang: document.documentElement.lang};
    await menuItem("View", "Settings");
    const dialog = await until(() => document.querySelector(".settings-dialog"), "settings");
    [...dialog.querySelectorAll("nav button")].find((b) => b.textContent.includes("Appearance")).click();
    (await until(() => dialog.querySelector(".choice-system"), "theme buttons")).click();
    await until(() => JSON.parse(localStorage.getItem("kavro-appearance-r8")).theme === "system", "stored");
    return {kept, system: document.documentElement.dataset.theme, dark: matchMedia('(prefers-color-scheme: dark)').matches};
  )");
  ASSERT_TRUE(kept);
  // The title is "Home" and not "Settings": a new start opens on the first page and keeps the
  // language, not the view.
  EXPECT_EQ((*kept)["ok"], (json{{"kept", {{"theme", "light"}, {"title", "Home"}, {"lang", "en"}}}, {"system", "light"}, {"dark", false}}))
      << kept->dump();
}

// The page's script ends at the click, while the file is written afterwards by the app, so the
// test watches the file system for the result.
TEST_F(NavigationWindowTest, TheDiagnosticSummaryIsSavedPrivatelyWhereThePersonChooses) {
  seed_page(R"({"kavro-guia-v1": {"done": true}, "kavro-appearance-r8": {"intro": false}})");
  const fs::path chosen = home_.path() / "estado.json";
  // The save dialog answers with this path.
  auto env = environment();
  // Added to a copy of the usual environment, so the configuration folder stays the test's own.
  env["KAVRO_TEST_SEAMS"] = json{{"pick", {chosen.string()}}}.dump();
  AppProcess app(x_.display(), home_.path(), {}, env);
  ASSERT_TRUE(app.wait_ready(60s));
  const std::string save = std::string(kWaitForPage) + kPage + R"(
    await menuItem("Ver", "Configuración");
    const dialog = await until(() => document.querySelector(".settings-dialog"), "settings");
    [...dialog.querySelectorAll("nav button")].find((b) => b.textContent.includes("Avanzado")).click();
    const button = await until(() => [...dialog.querySelectorAll("button")].find((b) => b.textContent.startsWith("Exportar resumen de diagnóstico")), "export");
    button.click();
    return true;
  )";
  auto saved = app.script(save, 60s);
  ASSERT_TRUE(saved && saved->contains("ok")) << (saved ? saved->dump() : "no answer");
  // A file can exist before its whole content is there, so it counts as saved once it parses as
  // JSON. The existence check comes first and keeps a missing file from being read.
  ASSERT_TRUE(wait_for([&] { return fs::exists(chosen) && json::accept(read_file(chosen)); }, 20s));
  // The mask leaves the nine permission bits and drops special ones such as set-user-ID. What
  // remains must be reading and writing for the owner, 0600, with nothing for the group or others.
  EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const json summary = json::parse(read_file(chosen));
  // `value` gives an empty text for a missing key, so an incomplete summary fails the comparison
  // and is printed instead of ending the test with an exception. No language was chosen in this
  // home, and the summary states Spanish.
  EXPECT_EQ(summary.value("product", ""), "KAVRO by TARNOSK") << summary.dump();
  EXPECT_EQ(summary.value("locale", ""), "es") << summary.dump();

  app.send(json{{"id", "close"}, {"close", "main"}});
  ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0));
}

// Unlike the other tests, this one leaves the tour's mark out of the stored values, because that
// mark is what keeps the tour from starting by itself.
TEST_F(NavigationWindowTest, TheTourStartsOnceByItselfAndAgainFromTheHelpMenu) {
  // No start-up animation over the tour in the screenshot; the tour has never been seen.
  seed_page(R"({"kavro-appearance-r8": {"intro": false}})");
  AppProcess app(x_.display(), home_.path(), {}, environment());
  ASSERT_TRUE(app.wait_ready(60s));
  // The card may be one pixel off the centre, as half of an odd width is not a whole pixel. Escape
  // closes the tour, and the page stores how it ended; that record is read after the card has
  // gone.
  auto first = app.script(std::string(kWaitForPage) + kPage + R"(
    const card = await until(() => document.querySelector(".tour-card"), "tour");
    const box = card.getBoundingClientRect();
    const centred = Math.abs(box.left + box.width / 2 - innerWidth / 2) <= 1;
    const text = card.querySelector(".tour-count").textContent;
    window.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape"}));
    await until(() => !document.querySelector(".tour-card"), "tour closed");
    return {centred, text, how: JSON.parse(localStorage.getItem("kavro-guia-v1")).how};
  )", 60s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->contains("ok")) << first->dump();
  EXPECT_EQ((*first)["ok"], (json{{"centred", true}, {"text", "1 de 20"}, {"how", "skipped"}}));

  // The tour opens from the menu even though it is now stored as skipped. The ten key presses are
  // sent in one go, and two frames then let the spotlight and the card reach their places before
  // they are measured.
  auto again = app.script(std::string(kWaitForPage) + kPage + R"(
    await menuItem("Ayuda", "Ver guía de uso");
    const card = await until(() => document.querySelector(".tour-card"), "tour from the menu");
    // To the step on the new-chat button: its card stands right of the spotlight.
    for (let i = 0; i < 10; i++) window.dispatchEvent(new KeyboardEvent("keydown", {key: "ArrowRight"}));
    const spot = await until(() => document.querySelector(".tour-spotlight"), "spotlight");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const target = document.querySelector('[data-tour="new-chat"]').getBoundingClientRect();
    const s = spot.getBoundingClientRect();
    return {title: card.querySelector("h2").textContent,
            spot: [Math.round(s.left - target.left), Math.round(s.width - target.width)],
            beside: Math.round(card.getBoundingClientRect().left - s.right)};
  )");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->contains("ok")) << again->dump();
  // The spotlight goes 6 pixels beyond the button on each side: for a button from 50 to 150 it
  // runs from 44 to 156, so its left edge is at -6 and its width is 12 more. The card begins 14
  // pixels after it.
  EXPECT_EQ((*again)["ok"], (json{{"title", "Nuevo chat"}, {"spot", {-6, 12}}, {"beside", 14}}));
  screenshot("tour.png");
}

}  // namespace
}  // namespace kavro::testing
