// The scheduled tasks' form in the real window, pressed and typed into through XTest as a person's
// hand does: a double press on "Crear tarea autorizada" makes one task and shows it, and digits
// typed on a first-run choice pick the same number whether its list is open or not.
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's helpers after kWaitForPage and kLayoutSettling: the schedule panel and its form, a
// button by its text, the centre of an element's box, `fill(node, value)` as a program fills a
// field, and `openSchedule()`, which opens the panel from the "Archivo" menu.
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
  const openSchedule = async () => {
    const menu = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === "Archivo");
    menu.querySelector("summary").click();
    await until(() => menu.open, "the Archivo menu");
    [...menu.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "Programar tarea").click();
    await until(() => panel() && !button(panel(), "Crear tarea autorizada").disabled, "the scheduled tasks panel");
    await settled();
  };
)JS";

records::Conversation schedule_chat() {
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Novedades";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "¿Qué hay de nuevo?"}});
  chat.messages.emplace_back(json{{"role", "assistant"}, {"content", "Nada todavía."}});
  return chat;
}

class ScheduleFormWindowTest : public WindowSceneTest {
 protected:
  void SetUp() override {
    WindowSceneTest::SetUp();
    seed_store({schedule_chat()});
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(60s));
  }

  // Runs `body` after the helpers and answers its value; the test fails when the page does.
  json page(const std::string& body, std::chrono::seconds limit = 90s) {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kLayoutSettling + kFormHelpers + body, limit);
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok") ? (*answer)["ok"] : json();
  }

  // The window at the screen's top left corner in `width` x `height`, once the page has it.
  void sized(int width, int height) {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    window_ = *find_window(x_.display(), "KAVRO");
    page(fmt::format("await until(() => innerWidth === {} && innerHeight === {}, 'the size'); await settled(); return true;", width, height));
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::optional<AppProcess> app_;
  WindowInfo window_;
};

// "Crear tarea autorizada" pressed twice 0.12 s apart, a double click: the creation and the list
// after it end before the second press lands, and the form keeps its values, so only the press
// itself can tell that the second click is no new one.
TEST_F(ScheduleFormWindowTest, ADoublePressOnCreateMakesOneTaskAndBringsItIntoView) {
  page("await putTourAside(); await openSchedule(); return true;");
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{1024, 700}, Size{1600, 1000}}) {
    const std::string name = fmt::format("{}x{}", size.width, size.height);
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
      window.__moved = null;
      if (!window.__following) {{
        window.__following = true;
        addEventListener("mousemove", (event) => (window.__moved = {{x: event.clientX, y: event.clientY}}), {{capture: true}});
      }}
      return {{create: centre(create), rest: centre(panel().querySelector("h3"))}};
    )JS", json(message).dump()));
    ASSERT_TRUE(at.contains("create")) << at.dump();
    ASSERT_TRUE(clicks_at(x_.display(), window_.x + at["create"]["x"].get<int>(), window_.y + at["create"]["y"].get<int>(), 2, 120ms));
    // Once the page has seen the pointer leave, it has handled both clicks.
    ASSERT_TRUE(move_pointer(x_.display(), window_.x + at["rest"]["x"].get<int>(), window_.y + at["rest"]["y"].get<int>()));
    const json made = page(fmt::format(R"JS(
      const rest = {};
      await until(() => window.__moved && window.__moved.x === rest.x && window.__moved.y === rest.y, "the pointer moved away",
                  () => JSON.stringify(window.__moved));
      const create = button(panel(), "Crear tarea autorizada");
      const tasks = () => [...panel().querySelectorAll(".schedule-task")].filter((task) => task.querySelector("strong").textContent === {});
      await until(() => !create.disabled && tasks().length > 0, "the new task listed", () => panel().innerText.slice(-300));
      await settled();
      const body = document.querySelector(".resource-body");
      const view = body.getBoundingClientRect();
      const box = tasks()[0].getBoundingClientRect();
      return {{tasks: tasks().length, creates: window.__creates,
              inView: box.top >= view.top + body.clientTop - 1 && box.bottom <= view.top + body.clientTop + body.clientHeight + 1}};
    )JS", at["rest"].dump(), json(message).dump()));
    screenshot("schedule-double-press-" + name + ".png");
    EXPECT_EQ(made, (json{{"tasks", 1}, {"creates", 1}, {"inView", true}})) << made.dump();
  }
}

}  // namespace
}  // namespace kavro::testing
