// A message's "Más opciones" in the real window with real clicks, at a small laptop's size and a
// large screen's: opened on a chat's first message, right under the chat's heading, its menu is
// drawn inside the messages' view, each item reachable at its middle.
#include "e2e/page_scene.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::testing {
namespace {

using nlohmann::json;

// The inner callback of `twoFrames` runs one frame after the outer one, so a change made before
// the call has been laid out and drawn by then. `middle` gives whole pixels, counted from the
// page's top left corner.
constexpr const char* kMenuHelpers = R"js(
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const middle = (node) => { const r = node.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
)js";

class MessageMenuWindowTest : public PageSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  MessageMenuWindowTest() : PageSceneTest(kMenuHelpers) {}
};

// Runs once for each tried size, with its own display, store and app.
TEST_P(MessageMenuWindowTest, TheFirstMessagesMenuOpensInsideTheViewWithEveryItemReachable) {
  const WindowSize size = GetParam();
  seed_store({question_and_answer("c1", "Plano", "¿Cuánto mide el salón?", "Mide 24 metros cuadrados.")});
  start_app();
  // The script passed along clears the tour and the start-up layer, which would take the click,
  // and scrolls to the top, where the menu has the least room above it.
  resize(size.width, size.height,
         "await putTourAside(); document.querySelector('.startup-layer button')?.click();"
         "await until(() => !document.querySelector('.startup-layer') && document.querySelector('#message-0 .message-more > button'), 'the first message');"
         "document.querySelector('.messages').scrollTop = 0; await twoFrames();");
  const auto opener = run("return middle(document.querySelector('#message-0 .message-more > button'));");
  ASSERT_TRUE(opener);
  // The page's coordinates are moved by the window's place on the screen: a middle at 400, 200 in
  // a window at 10, 20 is clicked at 410, 220.
  EXPECT_TRUE(click_at(x_.display(), window_.x + (*opener)[0].get<int>(), window_.y + (*opener)[1].get<int>()));
  // `elementFromPoint` gives the topmost element at a point, so an item covered by something else,
  // or cut off, is not found there. A hit on an item's own child counts. The length is checked
  // first because `every` is true for an empty list.
  const auto shown = run(R"js(
    const menu = await until(() => document.querySelector("#message-0 .message-more-menu"), "the menu");
    await twoFrames();
    const view = document.querySelector(".messages").getBoundingClientRect(), box = menu.getBoundingClientRect();
    const items = [...menu.querySelectorAll("[role=menuitem]")];
    return {inside: box.top >= view.top && box.bottom <= view.bottom && box.left >= view.left && box.right <= view.right,
            reachable: items.length > 0 && items.every((item) => { const [x, y] = middle(item); return item.contains(document.elementFromPoint(x, y)); })};)js");
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (json{{"inside", true}, {"reachable", true}}));
  screenshot("message-menu-first-" + size.name() + ".png");
}

// The size's name becomes the end of the test's name, so it may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(TriedSizes, MessageMenuWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
