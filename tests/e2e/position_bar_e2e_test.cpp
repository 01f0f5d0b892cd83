// The position bar of the long chat in the real window under Xvfb: a press on a mark with the X
// pointer, at a quarter, half and three quarters of the bar, ends with that message's top at the
// top of the list, while earlier messages come into the page and placeholders are drawn on the way.
#include "e2e/window_scene.hpp"
#include "e2e/long_chat.hpp"
#include "computer/x11_desktop.hpp"
#include "peers/cloud_fake.hpp"
#include "vertex/connection/configured_identity.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The mark under the point at `fraction` of the bar's width: its index and the point, in the
// page's pixels; the list's scroll position before the press is kept for kJumpEnded.
constexpr const char* kMarkAt = R"JS(
  await until(() => document.querySelectorAll(".position-bar button").length === {0}, "every mark of the position bar");
  const bar = document.querySelector(".position-bar").getBoundingClientRect();
  const x = Math.round(bar.left + bar.width * {1});
  const y = Math.round(bar.top + bar.height / 2);
  const mark = document.elementFromPoint(x, y);
  if (!mark || !mark.closest(".position-bar")) return {{error: "no mark at the point"}};
  window.__before = document.querySelector(".messages").scrollTop;
  return {{x, y, index: Number(mark.getAttribute("aria-label").split(" ").pop()) - 1}};
)JS";

// Once the jump to message {0} has moved the list and the list has then stayed still for 30
// frames with no message in view waiting to be drawn: how far the message's top lies from the
// list's top, and which message is drawn at the top of the list.
constexpr const char* kJumpEnded = R"JS(
  const list = document.querySelector(".messages");
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const waiting = () => {{
    const view = list.getBoundingClientRect();
    return [...list.querySelectorAll(".message.deferred")].some((node) => {{
      const box = node.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    }});
  }};
  await until(() => list.scrollTop !== window.__before, "the jump to start");
  for (let still = 0, last = list.scrollTop; still < 30;) {{
    await frame();
    still = list.scrollTop === last && !waiting() ? still + 1 : 0;
    last = list.scrollTop;
  }}
  const view = list.getBoundingClientRect();
  const target = document.getElementById("message-{0}");
  const box = target?.getBoundingClientRect();
  const atTop = box ? document.elementFromPoint(box.left + box.width / 2, view.top + 4)?.closest("article.message") : null;
  return {{distance: target ? Math.round(target.getBoundingClientRect().top - view.top) : null,
          drawn: !!target && !target.classList.contains("deferred"), atTop: atTop?.id ?? null}};
)JS";

class PositionBarWindowTest : public WindowSceneTest {
 protected:
  std::unique_ptr<AppProcess> start() {
    auto app = std::make_unique<AppProcess>(x_.display(), home_.path(), std::vector<std::string>{},
                                            environment(json::object(), fake_.host_map_entries()));
    if (!app->wait_ready(60s)) return nullptr;
    return app;
  }

  json run(AppProcess& app, const std::string& body, std::chrono::seconds limit = 90s) {
    auto answer = app.script(std::string(kWaitForPage) + kPutTourAside + body, limit);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << (answer ? answer->dump() : "no answer from the page");
      return json();
    }
    return (*answer)["ok"];
  }

  void resize(AppProcess& app, int width, int height) {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));
    run(app, fmt::format(R"(await until(() => innerWidth === {} && innerHeight === {}, "the window's new size"); return true;)", width, height));
  }

  // A press and release of the pointer's left button at the page's point (x, y).
  void press(const json& at) {
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    desktop_->place_pointer({window->x + at["x"].get<int>(), window->y + at["y"].get<int>()});
    const std::array<computer::ButtonEvent, 2> click{{{computer::PointerButton::left, true}, {computer::PointerButton::left, false}}};
    desktop_->send_buttons(click);
  }

  peers::CloudFake fake_{vertex::configured_identity().principal};
  std::unique_ptr<computer::Desktop> desktop_ = computer::open_x11_desktop(computer::x11_display(x_.display()));
};

TEST_F(PositionBarWindowTest, APressOnAnyMarkEndsWithItsMessageAtTheTopOfTheList) {
  seed_store({long_chat()});
  auto app = start();
  ASSERT_TRUE(app);
  run(*app, "await putTourAside(); return true;");
  for (const auto& [width, height] : std::array<std::pair<int, int>, 2>{{{1024, 700}, {1600, 1000}}}) {
    resize(*app, width, height);
    for (const char* fraction : {"0.25", "0.5", "0.75"}) {
      const std::string where = fmt::format("{} x {}, mark at {} of the bar", width, height, fraction);
      const json mark = run(*app, fmt::format(kMarkAt, kLongChatMessages, fraction));
      ASSERT_TRUE(mark.contains("index")) << where << ": " << mark.dump();
      press(mark);
      const int index = mark["index"].get<int>();
      const json ended = run(*app, fmt::format(kJumpEnded, index), 120s);
      ASSERT_TRUE(ended.value("distance", json()).is_number()) << where << ": " << ended.dump();
      EXPECT_LE(std::abs(ended["distance"].get<int>()), 1) << where << ", message " << index << ": " << ended.dump();
      EXPECT_EQ(ended.value("atTop", json()), fmt::format("message-{}", index)) << where << ": " << ended.dump();
      EXPECT_TRUE(ended.value("drawn", false)) << where << ": " << ended.dump();
      screenshot(fmt::format("position-bar-{}x{}-{}.png", width, height, fraction));
    }
  }
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
