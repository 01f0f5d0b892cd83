// Where the focus goes after a delete, in the real window under Xvfb with real keys and clicks, at a
// small laptop's size and a large screen's, on a home of 600 chats (a list long enough to be drawn
// near its view only): Delete on a row leaves the focus on the row that took its place, so that the
// next Down, Delete or Enter acts there; the row's menu does the same; Deshacer gives it to the chat
// brought back; the Papelera emptied keeps its heading and gives it the focus; Ctrl+K then Escape
// gives it back to where it was.
#include "e2e/page_scene.hpp"
#include "e2e/row_focus_words.hpp"
#include "support/named_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::testing {
namespace {

using nlohmann::json;

constexpr int kSeededChats = 600;

constexpr const char* kFocusHelpers = R"js(
  const list = () => document.querySelector(".sidebar-sections");
  const inView = (node) => {
    const view = list().getBoundingClientRect(), box = node.getBoundingClientRect();
    return box.height > 0 && box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
  };
  // The middle of `node`, brought into view, in the page's coordinates.
  const at = async (node) => {
    node.scrollIntoView({block: "nearest"});
    await frames(2);
    const r = node.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  const shownChat = () => document.querySelector(".conversation-row.selected .conversation-name")?.textContent;
)js";


std::string seeded_name(int n) { return fmt::format("Chat {:04}", n); }
std::string focus_row(int n) { return "row " + seeded_name(n); }

class RowFocusWindowTest : public PageSceneTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  RowFocusWindowTest() : PageSceneTest(std::string(kRowFocusWords) + kFocusHelpers) {}

  // 600 chats of one short message, "Chat 0599" the newest and shown, "Chat 0000" the oldest.
  void SetUp() override {
    PageSceneTest::SetUp();
    seed_numbered_chats(kSeededChats);
    start_app();
    resize(GetParam());
    start_in_the_composer();
  }

  // What has the focus once it is `expected`, in view when it is a row (or what it is after the wait fails).
  json focus_once(const std::string& expected) {
    return state(fmt::format(R"JS(
      const now = await until(() => focused() === {0} && focused(), "the focus on " + {0}, focused);
      if (now.startsWith("row ")) await until(() => inView(document.activeElement), "the row in view", () => document.activeElement.getBoundingClientRect().top);
      return now;)JS",
                             json(expected).dump()));
  }

  // The window as drawn once the page has painted what it holds.
  void picture(const std::string& name) {
    state("await frames(3); return true;");
    screenshot(name);
  }

  void click(const std::string& node) {
    const json point = state("return await at(" + node + ");");
    ASSERT_TRUE(point.is_array()) << node;
    EXPECT_TRUE(click_at(x_.display(), window_.x + point[0].get<int>(), window_.y + point[1].get<int>())) << node;
  }
};

TEST_P(RowFocusWindowTest, AfterADeleteAnUndoAndAnEmptyTheFocusStaysWhereTheNextKeyActs) {
  const std::string size = GetParam().name();

  // From the shown chat's row, two rows down.
  press("k", {"Control_L"});
  EXPECT_EQ(focus_once("the search box"), "the search box");
  press("Down");
  EXPECT_EQ(focus_once(focus_row(599)), focus_row(599));
  press("Down");
  press("Down");
  EXPECT_EQ(focus_once(focus_row(597)), focus_row(597));

  // Delete: the row below takes the focus, and Down, Delete and Enter act from there.
  press("Delete");
  EXPECT_EQ(focus_once(focus_row(596)), focus_row(596));
  picture("row-focus-" + size + "-after-delete.png");
  press("Down");
  EXPECT_EQ(focus_once(focus_row(595)), focus_row(595));
  press("Delete");
  EXPECT_EQ(focus_once(focus_row(594)), focus_row(594));
  press("Return");
  EXPECT_EQ(state("return await until(() => shownChat() === 'Chat 0594' && shownChat(), 'the chat opened', shownChat);"), "Chat 0594");
  EXPECT_EQ(focus_once(focus_row(594)), focus_row(594));

  // Deshacer, clicked: the chat comes back and has the focus.
  click("document.querySelector('.trash-notice button')");
  EXPECT_EQ(focus_once(focus_row(595)), focus_row(595));
  EXPECT_EQ(state("return await until(() => !document.querySelector('.trash-notice') && 'gone', 'the notice put away');"), "gone");

  // The row's menu by keys, its "Eliminar": the row below takes the focus (the chat brought back
  // stands where its last change puts it).
  const json below = state("return 'row ' + rowName(document.activeElement.closest('.conversation-row').nextElementSibling);");
  press("F10", {"Shift_L"});
  EXPECT_EQ(state("return await until(() => document.activeElement?.closest('.floating-menu') && 'in the menu', 'the menu', focused);"), "in the menu");
  press("End");
  EXPECT_EQ(focus_once("button: Eliminar"), "button: Eliminar");
  press("Return");
  EXPECT_EQ(focus_once(below.get<std::string>()), below);

  // The list's last row, drawn as End reaches it: deleted, the row before it takes the focus.
  press("End");
  EXPECT_EQ(focus_once(focus_row(0)), focus_row(0));
  press("Delete");
  EXPECT_EQ(focus_once(focus_row(1)), focus_row(1));
  picture("row-focus-" + size + "-after-delete-at-the-end.png");

  // The Papelera opened and emptied: its heading stays, counting none, with the focus.
  click("document.querySelector('.trash-section > summary')");
  EXPECT_EQ(state("return await until(() => document.querySelector('.trash-section').open && document.querySelectorAll('.trash-row').length, 'the Papelera open');"), 3);
  click("document.querySelector('.empty-trash')");
  click("await until(() => document.querySelector('.empty-trash-dialog button[type=submit]'), 'the confirmation')");
  EXPECT_EQ(focus_once("the Papelera's heading"), "the Papelera's heading");
  EXPECT_EQ(state("return document.querySelector('.trash-section .trash-count').textContent;"), "0");
  picture("row-focus-" + size + "-emptied.png");

  // Ctrl+K then Escape gives the focus back where it was: the heading, then a chat row.
  press("k", {"Control_L"});
  EXPECT_EQ(focus_once("the search box"), "the search box");
  press("Escape");
  EXPECT_EQ(focus_once("the Papelera's heading"), "the Papelera's heading");
  press("k", {"Control_L"});
  EXPECT_EQ(focus_once("the search box"), "the search box");
  press("Down");
  EXPECT_EQ(focus_once(focus_row(1)), focus_row(1));
  press("Up");
  EXPECT_EQ(focus_once(focus_row(2)), focus_row(2));
  press("k", {"Control_L"});
  EXPECT_EQ(focus_once("the search box"), "the search box");
  press("Escape");
  EXPECT_EQ(focus_once(focus_row(2)), focus_row(2));
  picture("row-focus-" + size + "-search-ended.png");
}

INSTANTIATE_TEST_SUITE_P(TriedSizes, RowFocusWindowTest, ::testing::ValuesIn(kTriedSizes),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name(); });

}  // namespace
}  // namespace kavro::testing
