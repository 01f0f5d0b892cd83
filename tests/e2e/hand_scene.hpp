#pragma once
// A window scene driven by a person's hand: presses through XTest where the page has come to rest,
// keys, the window's size, and the fake cloud that answers the turns.
#include "computer/key_names.hpp"
#include "computer/x11_desktop.hpp"
#include "e2e/window_scene.hpp"
#include "peers/cloud_fake.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace kavro::testing {

// The page's helpers after kWaitForPage: a button by its text, and `target(element, what)`, which
// brings an element into view and answers the middle of its box once the box has stood still for a
// few frames (scrolling and panels opening move it) and a press there reaches the element; with `bring`
// false, the element is aimed at where the view shows it, as a person's hand does.
inline constexpr const char* kHandHelpers = R"(
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  // Still over frames, not timers: a list that follows its end pulls back a scroll no one made (the
  // one bringing the element in) as the frame dispatches its scroll event, which a loaded engine
  // may draw later than several timers.
  const target = async (element, what, bring = true) => {
    if (!element) throw "no element for " + what;
    if (bring) element.scrollIntoView({block: "center", inline: "nearest"});
    let last = "";
    let still = 0;
    const started = Date.now();
    for (;;) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const box = element.getBoundingClientRect();
      const x = Math.round(box.x + box.width / 2);
      const y = Math.round(box.y + box.height / 2);
      still = `${x},${y}` === last ? still + 1 : 0;
      last = `${x},${y}`;
      if (still >= 5 && box.width > 0 && box.height > 0 && element.contains(document.elementFromPoint(x, y))) return {x, y};
      if (Date.now() - started > 60000) throw "timed out " + what + ": " + JSON.stringify([x, y]);
    }
  };
  const tabTitles = () => [...document.querySelectorAll(".resource-panel:not(.secondary) .resource-tab [role=tab]")]
      .map((node) => node.textContent.replace(/^\S+ /, ""));
  const busy = () => document.querySelector(".pending-turn") || document.querySelector(".chat-column[aria-busy=true]");
  const approvalCard = (file) => [...document.querySelectorAll(".approval-card")]
      .find((card) => card.querySelector(".approval-target").textContent === file);
  const startTurn = async (text, {firstStart = true} = {}) => {
    if (firstStart) await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector(".new-chat-folder"), "the new chat");
    // the folder's title before it is picked, in the interface's language
    const unpicked = document.querySelector(".new-chat-folder").title;
    document.querySelector(".new-chat-folder").click();
    await until(() => document.querySelector(".new-chat-folder").title !== unpicked, "the folder");
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
)";

// Records each click the page takes, by the text of the button it reached (or the element's tag),
// and each move of the pointer: `press_then_rest` reads them.
inline constexpr const char* kRecordedHand = R"(
  window.__moves = [];
  document.addEventListener("mousemove", (event) => window.__moves.push(`${event.clientX},${event.clientY}`), {capture: true});
  window.__clicks = [];
  document.addEventListener("click", (event) => {
    const target = event.target.closest("button") ?? event.target;
    window.__clicks.push(target.tagName === "BUTTON" ? target.textContent.trim() : target.tagName);
  }, {capture: true});
)";

class HandSceneTest : public WindowSceneTest {
 protected:
  // `screen` as WindowSceneTest takes it.
  explicit HandSceneTest(std::string screen = "1600x1000x24") : WindowSceneTest(std::move(screen)) {}

  // Runs `body` after the helpers and answers its value; the test fails when the page does.
  nlohmann::json page(AppProcess& app, const std::string& body, std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + kHandHelpers + body, limit);
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok") ? (*answer)["ok"] : nlohmann::json();
  }

  // Moves the pointer to `point` of the page ({x, y} as `target` gives it) and clicks there.
  void press(const nlohmann::json& point) {
    const auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(point.is_object()) << point.dump();
    hand_->place_pointer({window->x + static_cast<int>(point["x"].get<double>()), window->y + static_cast<int>(point["y"].get<double>())});
    const computer::ButtonEvent click[] = {{computer::PointerButton::left, true}, {computer::PointerButton::left, false}};
    hand_->send_buttons(click);
  }
  // Presses the element that the page script `element` (an expression) finds.
  void press(AppProcess& app, const std::string& element, const std::string& what) {
    press(page(app, fmt::format("return await target({}, {});", element, nlohmann::json(what).dump())));
  }
  // A point of the page's title that takes no press: the hand rests there after a press.
  nlohmann::json resting_point(AppProcess& app) {
    return page(app, R"(
      const box = document.querySelector("h1").getBoundingClientRect();
      return {x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)};)");
  }

  // After kRecordedHand: presses the point the page answered, then moves the hand to `rest`: the
  // page has the pointer's events in order, so once it has the move, it has handled the press.
  // Answers what the clicks recorded reached (a button's text when it was taken, "nothing" when no
  // click came of it).
  nlohmann::json press_then_rest(AppProcess& app, const nlohmann::json& point, const nlohmann::json& rest) {
    press(point);
    const auto window = find_window(x_.display(), "KAVRO");
    if (!window || !rest.is_object()) return nlohmann::json("no window");
    hand_->place_pointer({window->x + rest["x"].get<int>(), window->y + rest["y"].get<int>()});
    return page(app, fmt::format(R"(
      await until(() => window.__moves.includes("{},{}"), "the hand at rest after the press");
      return window.__clicks.join() || "nothing";)", rest["x"].get<int>(), rest["y"].get<int>()));
  }

  void key(std::uint16_t code) {
    const computer::KeyEvent keys[] = {{{code}, true}, {{code}, false}};
    hand_->send_keys(keys);
  }

  // Opens the settings from the rail, moves through the language list with the arrow keys (down
  // for a positive `steps`) until the page is in `locale`, and closes the dialog with Escape.
  void choose_language(AppProcess& app, int steps, const std::string& locale) {
    press(app, R"(document.querySelector('.rail-button[data-tour="settings"]'))", "the settings");
    page(app, R"(
      const list = await until(() => document.querySelector(".settings-dialog select"), "the language list");
      list.focus();
      return document.activeElement === list;)");
    for (int i = 0; i < std::abs(steps); ++i) key(steps > 0 ? computer::vk::kDown : computer::vk::kUp);
    page(app, fmt::format(R"(return await until(() => document.documentElement.lang === "{}", "the language {}");)", locale, locale));
    key(computer::vk::kEscape);
    page(app, R"(return await until(() => !document.querySelector(".settings-dialog"), "the settings closed");)");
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

}  // namespace kavro::testing
