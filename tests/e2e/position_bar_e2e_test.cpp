// The position bar in the real window under Xvfb: presses on its marks with the X pointer, one after
// another in the same chat, backwards and forwards, the first from the chat's end. Each ends with that
// message's top at the top of the list, while earlier messages come into the page and placeholders are
// drawn or set aside on the way. A chat of 80 messages and one of 2,000, at two window sizes.
#include "e2e/window_scene.hpp"
#include "e2e/long_chat.hpp"
#include "computer/x11_desktop.hpp"
#include "peers/cloud_fake.hpp"
#include "vertex/connection/configured_identity.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The whole pixel nearest the middle of mark {1} of the bar that falls on a mark, in the page's
// pixels, and the message whose mark it falls on (with 2,000 marks, each under a pixel wide, a
// neighbour of the one asked for). The list's scroll position before the press is kept for
// kJumpEnded.
constexpr const char* kMarkAt = R"JS(
  await until(() => document.querySelectorAll(".position-bar button").length === {0}, "every mark of the position bar");
  // The bar gives its pixels to marks once it has measured its width: the wanted mark is looked for
  // once the marks around it have stood still for a few frames.
  let last = "";
  let still = 0;
  return await until(() => {{
    const wanted = document.querySelectorAll(".position-bar button")[{1}].getBoundingClientRect();
    const y = Math.round(wanted.top + wanted.height / 2);
    const place = `${{wanted.left}},${{wanted.width}},${{y}}`;
    still = place === last ? still + 1 : 0;
    last = place;
    if (still < 5) return false;
    for (const step of [0, -1, 1, -2, 2]) {{
      const x = Math.round(wanted.left + wanted.width / 2) + step;
      const mark = document.elementFromPoint(x, y)?.closest(".position-bar button");
      if (!mark) continue;
      window.__before = document.querySelector(".messages").scrollTop;
      return {{x, y, index: Number(mark.getAttribute("aria-label").split(" ").pop()) - 1}};
    }}
    return false;
  }}, "a mark near the wanted one", () => JSON.stringify(document.querySelectorAll(".position-bar button")[{1}].getBoundingClientRect()));
)JS";

// Once a jump has moved the list and the list has then stayed still for 30 frames with no message
// in view waiting to be drawn or set aside. Followed by kJumpEnded or kLanded.
constexpr const char* kJumpSettled = R"JS(
  const list = document.querySelector(".messages");
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const placeholder = (node) => node.classList.contains("deferred") || node.classList.contains("set-aside");
  const waiting = () => {
    const view = list.getBoundingClientRect();
    return [...list.querySelectorAll(".message.deferred, .message.set-aside")].some((node) => {
      const box = node.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    });
  };
  await until(() => list.scrollTop !== window.__before, "the jump to start");
  for (let still = 0, last = list.scrollTop; still < 30;) {
    await frame();
    still = list.scrollTop === last && !waiting() ? still + 1 : 0;
    last = list.scrollTop;
  }
  const view = list.getBoundingClientRect();
  const topMessage = (left) => document.elementFromPoint(left, view.top + 4)?.closest("article.message");
)JS";

// After kJumpSettled, for the jump to message {0}: how far the message's top lies from the list's
// top, whether it is drawn, and which message is drawn at the top of the list.
constexpr const char* kJumpEnded = R"JS(
  const target = document.getElementById("message-{0}");
  const box = target.getBoundingClientRect();
  const atTop = topMessage(box.left + box.width / 2);
  return {{distance: Math.round(box.top - view.top), drawn: !placeholder(target), atTop: atTop?.id ?? null}};
)JS";

// After kJumpSettled: the number of the message drawn at the top of the list's content.
constexpr const char* kLanded = R"JS(
  const y = view.top + parseFloat(getComputedStyle(list).paddingTop) + 4;
  const atTop = [0.5, 0.8, 0.95].map((share) => document.elementFromPoint(view.left + view.width * share, y)?.closest("article.message"))
      .find((node) => node);
  return atTop ? Number(atTop.id.replace("message-", "")) : null;
)JS";

// A chat of `messages` messages and the marks pressed in turn in it, at each window size.
struct Jumps {
  int messages;
  std::vector<int> marks;
};

void PrintTo(const Jumps& jumps, std::ostream* out) {
  *out << fmt::format("{} messages, marks {}", jumps.messages, fmt::join(jumps.marks, " "));
}

class PositionBarScene : public WindowSceneTest {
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

class PositionBarWindowTest : public PositionBarScene, public ::testing::WithParamInterface<Jumps> {};

TEST_P(PositionBarWindowTest, EachPressOnAMarkBackwardsOrForwardsEndsWithItsMessageAtTheTopOfTheList) {
  const Jumps& jumps = GetParam();
  seed_store({long_chat(jumps.messages)});
  auto app = start();
  ASSERT_TRUE(app);
  run(*app, "await putTourAside(); return true;");
  for (const auto& [width, height] : std::array<std::pair<int, int>, 2>{{{1024, 700}, {1600, 1000}}}) {
    resize(*app, width, height);
    for (const int wanted : jumps.marks) {
      const std::string where = fmt::format("{} messages, {} x {}, mark {}", jumps.messages, width, height, wanted + 1);
      const json mark = run(*app, fmt::format(kMarkAt, jumps.messages, wanted));
      ASSERT_TRUE(mark.contains("index")) << where << ": " << mark.dump();
      press(mark);
      const int index = mark["index"].get<int>();
      const json ended = run(*app, kJumpSettled + fmt::format(kJumpEnded, index), 120s);
      ASSERT_TRUE(ended.is_object() && ended["distance"].is_number()) << where << ": " << ended.dump();
      EXPECT_LE(std::abs(ended["distance"].get<int>()), 1) << where << ", message " << index << ": " << ended.dump();
      EXPECT_EQ(ended.value("atTop", json()), fmt::format("message-{}", index)) << where << ": " << ended.dump();
      EXPECT_TRUE(ended.value("drawn", false)) << where << ": " << ended.dump();
      screenshot(fmt::format("position-bar-{}-{}x{}-{}.png", jumps.messages, width, height, index));
    }
  }
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// From the end of each chat: a little way back, further back, forwards, back before the messages the
// chat opened with, forwards again.
INSTANTIATE_TEST_SUITE_P(Chats, PositionBarWindowTest,
                         ::testing::Values(Jumps{80, {61, 21, 70, 3, 40}}, Jumps{kLongChatMessages, {1930, 1490, 498, 1200, 30, 1000}}),
                         [](const ::testing::TestParamInfo<Jumps>& info) { return fmt::format("Of{}Messages", info.param.messages); });

// The whole pixels at the bar's two ends, and the height of its middle, once all {0} marks are drawn.
constexpr const char* kBarEnds = R"JS(
  await until(() => document.querySelectorAll(".position-bar button").length === {0}, "every mark of the position bar");
  const bar = document.querySelector(".position-bar").getBoundingClientRect();
  return {{first: Math.ceil(bar.left), last: Math.ceil(bar.right) - 1, y: Math.round(bar.top + bar.height / 2)}};
)JS";

// A chat with more messages than the bar has pixels: a press on either end pixel lands on the first
// or the last message, and one between on the message whose mark lies nearest, the marks spread
// evenly from end to end. The chat's last answer is taller than the list, so that every message,
// the last included, can come to the list's top.
TEST_F(PositionBarScene, APressAnywhereOnACrowdedBarLandsOnTheNearestMessageBothEndsIncluded) {
  records::Conversation chat = long_chat(kLongChatMessages - 1);
  std::string last_answer;
  for (int n = 0; n < 90; ++n) last_answer += fmt::format("Conclusión {}: el cierre del año confirma la tendencia.\n\n", n);
  chat.messages.emplace_back(json{{"role", "assistant"}, {"status", "COMPLETED"}, {"content", last_answer}});
  const int last = kLongChatMessages - 1;
  seed_store({chat});
  auto app = start();
  ASSERT_TRUE(app);
  run(*app, "await putTourAside(); return true;");
  for (const auto& [width, height] : std::array<std::pair<int, int>, 3>{{{1024, 700}, {1280, 800}, {1600, 1000}}}) {
    resize(*app, width, height);
    const json bar = run(*app, fmt::format(kBarEnds, kLongChatMessages));
    ASSERT_TRUE(bar.contains("first")) << bar.dump();
    const int first = bar["first"].get<int>();
    const int right = bar["last"].get<int>();
    const int span = right - first;
    ASSERT_LT(span + 1, kLongChatMessages) << "the bar has a pixel for each mark";
    // From the chat's end: the right end, beside it, between, then the left end and beside it; each
    // press moves the list back.
    run(*app, R"(
      const list = document.querySelector(".messages");
      for (let still = 0; still < 10;) {
        const end = list.scrollHeight - list.clientHeight;
        still = Math.abs(list.scrollTop - end) <= 1 ? still + 1 : 0;
        list.scrollTop = end;
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      return true;)");
    const std::vector<int> pixels{right, right - 1, first + span * 3 / 4, first + span / 2, first + span / 4, first + 1, first};
    for (const int x : pixels) {
      const std::string where = fmt::format("{} x {}, pixel {} of {} to {}", width, height, x, first, right);
      // The mark the page has under the pointer, told when a press lands elsewhere.
      const json under = run(*app, fmt::format(R"(
        window.__before = document.querySelector(".messages").scrollTop;
        const bar = document.querySelector(".position-bar");
        return {{mark: document.elementFromPoint({}, {})?.getAttribute("aria-label") ?? null, left: bar.getBoundingClientRect().left,
                width: bar.getBoundingClientRect().width, widths: [...bar.children].slice(-6).map((mark) => mark.getBoundingClientRect().width)}};)",
        x, bar["y"].get<int>()));
      press(json{{"x", x}, {"y", bar["y"]}});
      const json landed = run(*app, std::string(kJumpSettled) + kLanded, 120s);
      ASSERT_TRUE(landed.is_number()) << where << ": " << landed.dump() << under.dump();
      const double nearest = static_cast<double>(x - first) * last / span;
      if (x == first) {
        EXPECT_EQ(landed.get<int>(), 0) << where << under.dump();
      }
      if (x == right) {
        EXPECT_EQ(landed.get<int>(), last) << where << under.dump();
      }
      EXPECT_LE(std::abs(landed.get<int>() - nearest), 1.0) << where << ": the mark nearest lies at " << nearest << under.dump();
      screenshot(fmt::format("position-bar-ends-{}x{}-pixel-{}.png", width, height, x - first));
    }
  }
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
