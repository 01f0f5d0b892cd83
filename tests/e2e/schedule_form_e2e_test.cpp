// The scheduled tasks' form in the real window, pressed and typed into through XTest as a person's
// hand does: a double press on "Crear tarea autorizada" makes one task and shows it, and digits
// typed on a first-run choice pick the same number whether its list is open or not.
#include "e2e/page_scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The window type of the toolkit's own open list of a choice.
constexpr const char* kToolkitList = "_NET_WM_WINDOW_TYPE_COMBO";

// The page's helpers after kWaitForPage and kLayoutSettling: the schedule panel and its form, a
// button by its text, the centre of an element's box, `fill(node, value)` as a program fills a
// field, `pointerAt(point)`, which waits until the page has seen the pointer move to `point`, and
// `openSchedule()`, which opens the panel from the "Archivo" menu.
constexpr const char* kFormHelpers = R"JS(
  const panel = () => document.querySelector(".resource-body .schedule-panel");
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  const centre = (node) => { const r = node.getBoundingClientRect(); return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)}; };
  const settled = () => settledOn([".resource-body", ".schedule-panel", ".schedule-list"]);
  const fill = (node, value) => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(node), "value").set.call(node, value);
    node.dispatchEvent(new Event("input", {bubbles: true}));
    node.dispatchEvent(new Event("change", {bubbles: true}));
  };
  // Where the page last saw the pointer, followed from the first helper call on.
  if (!window.__pointer) {
    window.__pointer = {x: -1, y: -1};
    addEventListener("mousemove", (event) => (window.__pointer = {x: event.clientX, y: event.clientY}), {capture: true});
  }
  const pointerAt = (point) => until(() => window.__pointer.x === point.x && window.__pointer.y === point.y,
                                     "the pointer at " + JSON.stringify(point), () => JSON.stringify(window.__pointer));
  const openSchedule = async () => {
    const menu = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === "Archivo");
    menu.querySelector("summary").click();
    await until(() => menu.open, "the Archivo menu");
    [...menu.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "Programar tarea").click();
    await until(() => panel() && !button(panel(), "Crear tarea autorizada").disabled, "the scheduled tasks panel");
    await settled();
  };
)JS";

class ScheduleFormWindowTest : public PageSceneTest {
 protected:
  ScheduleFormWindowTest() : PageSceneTest(kFormHelpers) {}

  void SetUp() override {
    PageSceneTest::SetUp();
    seed_store({question_and_answer("c1", "Novedades", "¿Qué hay de nuevo?", "Nada todavía.")});
    start_app();
  }

  // Runs `body` after the helpers and answers its value; the test fails when the page does.
  json page(const std::string& body, std::chrono::seconds limit = 90s) { return run(body, limit).value_or(json()); }

  // The window at the screen's top left corner in `width` x `height`, once the page has it.
  void sized(int width, int height) { resize(width, height, "await settled();"); }

  // The pointer moved to the page's point {x, y}, once the page has seen it there: the page has
  // then handled every press and key that came before.
  void pointer_seen_at(const json& point) {
    ASSERT_TRUE(move_pointer(x_.display(), window_.x + point["x"].get<int>(), window_.y + point["y"].get<int>()));
    page("await pointerAt(" + point.dump() + "); return true;");
  }

};

// "Crear tarea autorizada" pressed twice 0.12 s apart, a double click: the creation and the list
// after it end before the second press lands, and the form keeps its values, so only the press
// itself can tell that the second click is no new one.
TEST_F(ScheduleFormWindowTest, ADoublePressOnCreateMakesOneTaskAndBringsItIntoView) {
  page("await putTourAside(); await openSchedule(); return true;");
  for (const WindowSize& size : kTriedSizes) {
    const std::string name = size.name();
    SCOPED_TRACE(name);
    sized(size.width, size.height);
    const std::string message = "Resume las novedades " + name;
    // The form filled, its button in view; the page counts the creates that start (the button
    // turns disabled) and notes where the pointer last moved.
    const json at = page(fmt::format(R"JS(
      const form = panel().querySelector(".schedule-form");
      fill(form.querySelector("textarea"), {});
      const tomorrow = new Date(Date.now() + 86400000);
      const choose = (name, value) => fill(form.querySelector(`.schedule-first select[aria-label="${{name}}"]`), String(value));
      choose("Año", tomorrow.getFullYear()); choose("Mes", tomorrow.getMonth() + 1); choose("Día", tomorrow.getDate());
      choose("Hora", 9); choose("Minuto", 0);
      await until(() => !form.querySelector(".schedule-first select.unset"), "the five choices taken");
      const create = button(form, "Crear tarea autorizada");
      create.scrollIntoView({{block: "nearest"}});
      await settled();
      window.__creates = 0;
      window.__watch?.disconnect();
      window.__watch = new MutationObserver(() => create.disabled && (window.__creates += 1));
      window.__watch.observe(create, {{attributes: true, attributeFilter: ["disabled"]}});
      return {{create: centre(create), rest: centre(panel().querySelector("h3"))}};
    )JS", json(message).dump()));
    ASSERT_TRUE(at.contains("create")) << at.dump();
    ASSERT_TRUE(clicks_at(x_.display(), window_.x + at["create"]["x"].get<int>(), window_.y + at["create"]["y"].get<int>(), 2, 120ms));
    // Once the page has seen the pointer leave, it has handled both clicks.
    pointer_seen_at(at["rest"]);
    const json made = page(fmt::format(R"JS(
      const create = button(panel(), "Crear tarea autorizada");
      const tasks = () => [...panel().querySelectorAll(".schedule-task")].filter((task) => task.querySelector("strong").textContent === {});
      await until(() => !create.disabled && tasks().length > 0, "the new task listed", () => panel().innerText.slice(-300));
      await settled();
      const body = document.querySelector(".resource-body");
      const view = body.getBoundingClientRect();
      const box = tasks()[0].getBoundingClientRect();
      return {{tasks: tasks().length, creates: window.__creates,
              inView: box.top >= view.top + body.clientTop - 1 && box.bottom <= view.top + body.clientTop + body.clientHeight + 1}};
    )JS", json(message).dump()));
    screenshot("schedule-double-press-" + name + ".png");
    EXPECT_EQ(made, (json{{"tasks", 1}, {"creates", 1}, {"inView", true}})) << made.dump();
  }
}

// Digits typed on a first-run choice, its list open or not, then an entry of the open list clicked.
// The toolkit's own list, open, matched typed text against its entries' beginnings: "09" found "0"
// and nothing after it.
TEST_F(ScheduleFormWindowTest, DigitsTypedOnAFirstRunChoicePickTheSameNumberWithItsListOpenOrClosedAndAClickPicksAnEntry) {
  page(R"JS(
    await putTourAside();
    await openSchedule();
    // The keys and changes of the first-run choices, as the page sees them.
    window.__typed = {keys: [], changes: 0};
    const seen = (event) => event.target.closest?.(".schedule-first");
    addEventListener("keydown", (event) => seen(event) && window.__typed.keys.push(event.key), {capture: true});
    addEventListener("change", (event) => seen(event) && (window.__typed.changes += 1), {capture: true});
    return true;
  )JS");
  enum class Opened { no, by_a_click, by_space };
  struct Case {
    int width;
    int height;
    std::string part;
    Opened opened;
    std::vector<std::string> keys;
    std::string value;
  };
  // Each case on another part than the one before: digits typed on a part within a second of the
  // last make one number.
  const std::vector<Case> cases = {
      {1024, 700, "Hora", Opened::by_a_click, {"0", "9"}, "9"},
      {1024, 700, "Día", Opened::by_space, {"0", "9"}, "9"},
      {1024, 700, "Hora", Opened::no, {"2", "1"}, "21"},
      {1600, 1000, "Minuto", Opened::by_a_click, {"0", "5"}, "5"},
      {1600, 1000, "Hora", Opened::by_a_click, {"0", "7"}, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}x{}, opened {}", c.part, c.width, c.height, static_cast<int>(c.opened)));
    if (window_.width != c.width || window_.height != c.height) sized(c.width, c.height);
    const std::string choice = fmt::format(R"(panel().querySelector('.schedule-first select[aria-label="{}"]'))", c.part);
    const json at = page(fmt::format(R"JS(
      const choice = {};
      choice.scrollIntoView({{block: "nearest"}});
      await settled();
      if (!{}) {{ choice.focus(); await until(() => document.activeElement === choice, "the focus"); }}
      window.__typed = {{keys: [], changes: 0}};
      return {{choice: centre(choice), rest: centre(panel().querySelector("h3"))}};
    )JS", choice, c.opened == Opened::by_a_click ? "true" : "false"));
    ASSERT_TRUE(at.contains("choice")) << at.dump();
    if (c.opened == Opened::by_a_click) {
      ASSERT_TRUE(click_at(x_.display(), window_.x + at["choice"]["x"].get<int>(), window_.y + at["choice"]["y"].get<int>()));
    } else if (c.opened == Opened::by_space) {
      ASSERT_TRUE(press_key(x_.display(), window_, "space"));
    }
    // The list open, the page's own or the toolkit's (a window of its own, which takes the keys).
    bool toolkits = false;
    if (c.opened != Opened::no) {
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      bool pages = false;
      while (!toolkits && !pages && std::chrono::steady_clock::now() < deadline) {
        toolkits = !shown_windows_typed(x_.display(), {kToolkitList}).empty();
        pages = page("return !!document.querySelector('.choice-list');") == true;
        if (!toolkits && !pages) std::this_thread::sleep_for(20ms);
      }
      ASSERT_TRUE(toolkits || pages) << "no list opened";
    }
    for (const std::string& key : c.keys) ASSERT_TRUE(press_key(x_.display(), window_, key));
    if (c.opened != Opened::no) {
      if (!toolkits) page("await until(() => window.__typed.keys.at(-1) === " + json(c.keys.back()).dump() + ", 'the digits'); return true;");
      screenshot(fmt::format("schedule-{}-list-typed-{}x{}.png", c.part, c.width, c.height));
      // Return takes the marked entry and closes the list.
      ASSERT_TRUE(press_key(x_.display(), window_, "Return"));
    }
    // The page has seen the last key, or the toolkit's list, which took the keys, has closed with
    // its entry taken.
    const json shown = page(fmt::format(R"JS(
      const choice = {};
      const last = {};
      await until(() => !document.querySelector(".choice-list") &&
                        (window.__typed.keys.at(-1) === last || ({} && window.__typed.changes > 0)), "the keys handled",
                  () => JSON.stringify(window.__typed) + " " + choice.value);
      return {{value: choice.value, focused: document.activeElement === choice}};
    )JS", choice, json(c.opened == Opened::no ? c.keys.back() : std::string("Enter")).dump(), toolkits ? "true" : "false"));
    EXPECT_TRUE(shown_windows_typed(x_.display(), {kToolkitList}).empty());
    EXPECT_EQ(shown, (json{{"value", c.value}, {"focused", true}})) << shown.dump();
  }

  // An entry of the open list, clicked.
  const json entry = page(R"JS(
    const choice = panel().querySelector('.schedule-first select[aria-label="Hora"]');
    choice.scrollIntoView({block: "nearest"});
    await settled();
    return centre(choice);
  )JS");
  ASSERT_TRUE(click_at(x_.display(), window_.x + entry["x"].get<int>(), window_.y + entry["y"].get<int>()));
  const json thirteen = page(R"JS(
    const item = await until(() => [...document.querySelectorAll(".choice-list [role=option]")].find((node) => node.textContent === "13"), "the open list");
    item.scrollIntoView({block: "nearest"});
    return centre(item);
  )JS");
  ASSERT_TRUE(click_at(x_.display(), window_.x + thirteen["x"].get<int>(), window_.y + thirteen["y"].get<int>()));
  const json clicked = page(R"JS(
    const choice = panel().querySelector('.schedule-first select[aria-label="Hora"]');
    await until(() => !document.querySelector(".choice-list") && choice.value === "13", "the clicked entry taken", () => choice.value);
    return {value: choice.value, focused: document.activeElement === choice};
  )JS");
  EXPECT_EQ(clicked, (json{{"value", "13"}, {"focused", true}}));
  screenshot("schedule-first-run-typed.png");
}

}  // namespace
}  // namespace kavro::testing
