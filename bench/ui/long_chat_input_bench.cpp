// A person's input in the chat of 2,000 messages, in the real program's window under Xvfb, through
// real X button and key events: from a press of "Me gusta" to the frame drawn after the one that
// shows the rating changed, and from a character typed in the composer to the frame drawn after
// the one that shows it there. Once the person has scrolled to the top (every message in the page,
// drawn), beside the same actions as the chat opens (its latest 60 in the page), in the same
// window and minute.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "computer/x11_desktop.hpp"
#include "e2e/long_chat.hpp"
#include "support/paired_runs.hpp"
#include "support/median.hpp"
#include "support/temp_dir.hpp"
#include "ui/long_chat_store.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using kavro::testing::AppProcess;
using kavro::testing::TempDir;
using kavro::testing::XvfbServer;
namespace ui = kavro::bench::ui;
namespace computer = kavro::computer;

// Ratings pressed in each state (on, off, on, off) and characters typed.
constexpr int kPresses = 4;
constexpr std::u32string_view kTyped = U"informes";

// After kWaitForPage: `arm(test)` times the person's next press or key: from its event (the first
// listener to hear it) to the frame drawn after the one whose state first passes `test`, read as
// `window.__input.painted - window.__input.at`. `settled()` waits for ten frames in a row under
// 50 ms.
constexpr const char* kInputTimer = R"JS(
  const arm = (test) => {
    const input = window.__input = {};
    const note = () => { if (input.at === undefined) input.at = performance.now(); };
    addEventListener("pointerdown", note, {capture: true, once: true});
    addEventListener("keydown", note, {capture: true, once: true});
    const watch = () => {
      if (input.at !== undefined && test()) requestAnimationFrame(() => { input.painted = performance.now(); });
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  };
  const settled = async () => {
    let last = await frame();
    for (let quiet = 0; quiet < 10;) {
      const now = await frame();
      quiet = now - last > 50 ? 0 : quiet + 1;
      last = now;
    }
  };
  const box = (node) => {
    const r = node.getBoundingClientRect();
    return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
  };
)JS";

// The rating button of the first answer wholly in the list's view, armed for its change; its
// centre in the page.
constexpr const char* kArmRating = R"JS(
  const list = document.querySelector(".messages");
  const view = list.getBoundingClientRect();
  const like = (id) => document.querySelector(`#${id} .message-actions [aria-label="Me gusta; valoración local"]`);
  const article = [...list.querySelectorAll("article.message.assistant:not(.deferred)")].find((node) => {
    const button = like(node.id);
    const r = button?.getBoundingClientRect();
    return r && r.top >= view.top && r.bottom <= view.bottom;
  });
  if (!article) return {error: "no rating button in view"};
  const before = like(article.id).getAttribute("aria-pressed");
  arm(() => { const button = like(article.id); return button && button.getAttribute("aria-pressed") !== before && !button.disabled; });
  return {...box(like(article.id)), message: article.id};
)JS";

// The composer's text box, armed for its next character.
constexpr const char* kArmCharacter = R"JS(
  const text = document.querySelector(".composer textarea");
  const length = text.value.length;
  arm(() => text.value.length === length + 1);
  return box(text);
)JS";

constexpr const char* kInputTime = R"JS(
  await until(() => window.__input.painted !== undefined, "the input drawn", 60000);
  return window.__input.painted - window.__input.at;
)JS";

// After a turn of the wheel: scrolls the list to its top as the wheel does, a view and a bit at a time, each step
// waiting until the messages near the view are drawn: the earlier messages come into the page on
// the way. Answers how many messages are in the page, and how many of them still wait to be drawn.
constexpr const char* kScrollToTop = R"JS(
  const list = document.querySelector(".messages");
  await until(() => list.scrollHeight - list.scrollTop - list.clientHeight > 0, "the wheel's turn");
  const waitingNear = () => {
    const view = list.getBoundingClientRect();
    return [...list.querySelectorAll(".message.deferred")].some((node) => {
      const r = node.getBoundingClientRect();
      return r.bottom > view.top - 1500 && r.top < view.bottom + 1500;
    });
  };
  while (list.scrollTop > 0 || document.querySelector("[data-earlier]")) {
    list.scrollTop = Math.max(0, list.scrollTop - list.clientHeight - 1200);
    await frame();
    await until(() => !waitingNear(), "the messages near the view drawn");
  }
  await settled();
  return {inPage: list.querySelectorAll("article.message").length, waiting: list.querySelectorAll(".message.deferred").length};
)JS";

struct InputTimes {
  double press_ms = 0, key_ms = 0;
};

using kavro::bench::median;

class LongChatWindow {
 public:
  explicit LongChatWindow(const XvfbServer& x)
      : display_(x.display()), desktop_(computer::open_x11_desktop(computer::x11_display(x.display()))) {
    ui::write_long_chat(home_.path());
    app_ = std::make_unique<AppProcess>(display_, home_.path());
  }

  // The window shows the long chat at its bottom, the tour put aside, the page quiet.
  std::expected<void, std::string> open() {
    if (!app_->wait_ready(60s)) return std::unexpected("no window");
    auto shown = run(std::string(kavro::testing::kPutTourAside) + R"(
      await putTourAside();
      document.querySelector(".startup-layer button")?.click();
      await until(() => )" + fmt::format(ui::kLatestShown, kavro::testing::kLongChatMessages - 1) + R"(, "the long chat");
      await settled();
      return true;
    )");
    if (!shown) return std::unexpected(shown.error());
    return {};
  }

  std::expected<json, std::string> run(const std::string& body) {
    auto answer = app_->script(std::string(ui::kWaitForPage) + kInputTimer + body, 300s);
    if (!answer || !answer->contains("ok")) return std::unexpected(answer ? answer->dump() : "no answer");
    const json& ok = (*answer)["ok"];
    if (ok.is_object() && ok.contains("error")) return std::unexpected(ok.dump());
    return ok;
  }

  // Milliseconds from each input to its frame, median of the ratings pressed and of the
  // characters typed.
  std::expected<InputTimes, std::string> time_inputs() {
    auto window = kavro::testing::find_window(display_, "KAVRO");
    if (!window) return std::unexpected("no window to press");
    std::vector<double> presses, keys;
    for (int press = 0; press < kPresses; ++press) {
      auto target = run(kArmRating);
      if (!target) return std::unexpected(target.error());
      click(*window, *target);
      auto time = run(kInputTime);
      if (!time) return std::unexpected(time.error());
      presses.push_back(time->get<double>());
      if (auto quiet = run("await settled(); return true;"); !quiet) return std::unexpected(quiet.error());
    }
    for (std::size_t at = 0; at < kTyped.size(); ++at) {
      auto target = run(kArmCharacter);
      if (!target) return std::unexpected(target.error());
      if (at == 0) {
        // The person puts the caret in the composer first; the click itself is not timed.
        click(*window, *target);
        if (auto focused = run(R"(await until(() => document.activeElement === document.querySelector(".composer textarea"), "the composer's focus");
                                  return true;)");
            !focused) {
          return std::unexpected(focused.error());
        }
        if (auto armed = run(kArmCharacter); !armed) return std::unexpected(armed.error());
      }
      desktop_->type_characters(kTyped.substr(at, 1));
      auto time = run(kInputTime);
      if (!time) return std::unexpected(time.error());
      keys.push_back(time->get<double>());
    }
    // The composer emptied again for the next state's characters.
    if (auto cleared = run(R"(
          const text = document.querySelector(".composer textarea");
          Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(text, "");
          text.dispatchEvent(new Event("input", {bubbles: true}));
          await settled();
          return true;)");
        !cleared) {
      return std::unexpected(cleared.error());
    }
    return InputTimes{median(presses), median(keys)};
  }

  // Every message brought into the page as the person scrolls to the top; how many are there.
  // The person's first turn of the wheel, over the list, is a real one: it stops the list from
  // following its bottom.
  std::expected<json, std::string> scroll_to_top() {
    auto window = kavro::testing::find_window(display_, "KAVRO");
    if (!window) return std::unexpected("no window to scroll");
    auto list = run(R"(return box(document.querySelector(".messages"));)");
    if (!list) return list;
    desktop_->place_pointer({window->x + (*list)["x"].get<int>(), window->y + (*list)["y"].get<int>()});
    const std::array<computer::ButtonEvent, 2> wheel{{{computer::PointerButton::wheel_up, true}, {computer::PointerButton::wheel_up, false}}};
    desktop_->send_buttons(wheel);
    return run(kScrollToTop);
  }

 private:
  void click(const kavro::testing::WindowInfo& window, const json& at) {
    desktop_->place_pointer({window.x + at["x"].get<int>(), window.y + at["y"].get<int>()});
    const std::array<computer::ButtonEvent, 2> press{{{computer::PointerButton::left, true}, {computer::PointerButton::left, false}}};
    desktop_->send_buttons(press);
  }

  std::string display_;
  TempDir home_;
  std::unique_ptr<computer::Desktop> desktop_;
  std::unique_ptr<AppProcess> app_;
};

// The inputs timed as the chat opens, then once every message is in the page.
struct InputPair {
  InputTimes sixty, all;
  int in_page = 0;
};

std::expected<InputPair, std::string> time_pair(LongChatWindow& window) {
  if (auto opened = window.open(); !opened) return std::unexpected(opened.error());
  auto sixty = window.time_inputs();
  if (!sixty) return std::unexpected(sixty.error());
  auto whole = window.scroll_to_top();
  if (!whole) return std::unexpected(whole.error());
  auto all = window.time_inputs();
  if (!all) return std::unexpected(all.error());
  return InputPair{*sixty, *all, (*whole)["inPage"].get<int>()};
}

// Each iteration opens the long chat in a new window and times the inputs with its latest 60
// messages in the page, then again once every message is in the page: the two halves of a pair
// meet nearly the same load.
void BM_LongChatInputBesideSixtyInPage(benchmark::State& state) {
  XvfbServer x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  kavro::bench::PairedRuns presses, keys;
  double in_page = 0;
  for (auto _ : state) {
    LongChatWindow window(x);
    auto pair = time_pair(window);
    if (!pair) {
      state.SkipWithError(pair.error().c_str());
      return;
    }
    in_page += pair->in_page;
    presses.add(pair->all.press_ms / 1000, pair->sixty.press_ms / 1000);
    keys.add(pair->all.key_ms / 1000, pair->sixty.key_ms / 1000);
    state.SetIterationTime(pair->all.press_ms / 1000);
  }
  presses.report(state, "press_2000", "press_60", "press_");
  keys.report(state, "key_2000", "key_60", "key_");
  state.counters["messages_in_page"] = in_page / static_cast<double>(state.iterations());
}

BENCHMARK(BM_LongChatInputBesideSixtyInPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
