// Two windows on a home of 3,000 chats: the oldest chat, reached by keys in the main window's list
// and opened in a window of its own from its row's menu, shows its message there; a message sent
// in that window moves the chat to the top of the main window's list, and a new name given by F2
// in the main window, at both sizes, shows in the chat's window, without a press in either.
#include "e2e/page_scene.hpp"
#include "e2e/row_focus_words.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kChats = 3000;
constexpr const char* kChatWindow = "chat-c0000";

// What a window shows: the names of its list's rows drawn, top first, and its messages' texts.
constexpr const char* kShown = R"js(
  const names = () => [...document.querySelectorAll(".conversation-row .conversation-name")].map((node) => node.textContent);
  const messages = () => [...document.querySelectorAll(".messages article.message .message-body")].map((node) => node.textContent.trim());
)js";

class LongListWindowsTest : public PageSceneTest {
 protected:
  LongListWindowsTest() : PageSceneTest(std::string(kRowFocusWords) + kShown) {}

  void SetUp() override {
    PageSceneTest::SetUp();
    seed_numbered_chats(kChats);
    start_app();
    start_in_the_composer();
  }

  // A script in the chat's own window; its answer, or null with a failure.
  json in_chat_window(const std::string& body) {
    auto answer = app_->script(std::string(kWaitForPage) + kPutTourAside + kShown + body, 90s, kChatWindow);
    if (!answer || !answer->contains("ok")) {
      ADD_FAILURE() << kChatWindow << ": " << (answer ? answer->dump() : "no answer");
      return json();
    }
    return (*answer)["ok"];
  }

  std::string focus_once(const std::string& expected) {
    return state(fmt::format("return await until(() => focused() === {0} && focused(), 'the focus on ' + {0}, focused);", json(expected).dump()))
        .get<std::string>();
  }

  // Ctrl+K, Down to the list's stop, then Home or End: the first or the last row, focused.
  std::string reach_row(const std::string& key) {
    press("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    press("Down");
    state("return await until(() => focused().startsWith('row ') && focused(), 'a row', focused);");
    press(key);
    return state(fmt::format(R"js(
      const at = () => {{
        const row = document.activeElement.closest(".conversation-row");
        return row ? [Number(row.getAttribute("aria-posinset")), Number(row.getAttribute("aria-setsize"))] : [0, 0];
      }};
      return await until(() => focused().startsWith("row ") && at()[0] === ({0} ? 1 : at()[1]) && focused(), "the row reached", () => focused() + " " + at());)js",
                             key == "Home" ? "true" : "false"))
        .get<std::string>();
  }
};

TEST_F(LongListWindowsTest, TheOldestChatInAWindowOfItsOwnAndTheMainWindowFollowEachOther) {
  resize(kTriedSizes[0]);
  ASSERT_EQ(reach_row("End"), "row Chat 0000");
  // Shift+F10 opens the row's menu; the arrows reach "Abrir en ventana nueva".
  press("F10", {"Shift_L"});
  ASSERT_TRUE(run("return !!await until(() => document.activeElement.closest('.floating-menu'), 'the row menu');"));
  for (int guard = 0; guard < 12 && state("return document.activeElement.textContent;") != "Abrir en ventana nueva"; ++guard) {
    press("Down");
    state("await frames(2); return true;");
  }
  press("Return");
  ASSERT_TRUE(chat_window_started(*app_, kChatWindow, "c0000"));
  EXPECT_EQ(in_chat_window("return await until(() => messages().length === 1 && messages(), 'the chat in its window', messages);"),
            json::array({"Pregunta 0"}));

  // A message sent in the chat's window is answered there, and the main window's list shows the
  // chat first, as the newest.
  EXPECT_EQ(in_chat_window(R"js(
    const box = await until(() => document.querySelector(".composer textarea:not([disabled])"), "the composer");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "¿Y mañana?");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
    await until(() => messages().length === 3 && !document.querySelector(".composer-stop"), "the answer in its window", messages);
    return messages()[1];)js"),
            "¿Y mañana?");
  EXPECT_EQ(state("return await until(() => names()[0] === 'Chat 0000' && names()[0], 'the chat first in the main list', () => names().slice(0, 3));"),
            "Chat 0000");

  // At each size, F2 on the chat's row, now the first, gives it a name the chat's window shows.
  std::string current = "Chat 0000";
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    ASSERT_EQ(reach_row("Home"), "row " + current) << "the first row";
    press("F2");
    ASSERT_TRUE(run("const field = await until(() => document.querySelector('.rename-dialog input'), 'the rename dialog');"
                    "await until(() => document.activeElement === field, 'the field focused'); return true;"));
    press("a", {"Control_L"});
    const std::string renamed = fmt::format("ventana{}", size.width);
    for (char c : renamed) press(std::string(1, c));
    press("Return");
    EXPECT_EQ(focus_once("row " + renamed), "row " + renamed);
    EXPECT_EQ(in_chat_window(fmt::format("return await until(() => names().includes({0}) && {0}, 'the new name in the chat window', () => names().slice(0, 3));",
                                         json(renamed).dump())),
              renamed);
    screenshot("long-list-windows-" + size.name() + ".png");
    current = renamed;
  }
}

}  // namespace
}  // namespace kavro::testing
