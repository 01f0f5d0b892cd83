// A chat list of 3,000 chats in the real window with real keys (XTest), at a small laptop's size
// and a large screen's: the page holds the rows near the view only, the scrollbar stands for every
// row, End and Up reach the oldest chats, and F2 and Delete act on a row far down the list; a chat
// far down the list opened by keys shows its messages, read as it opens.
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

constexpr int kChats = 3000;

// The page's helpers: what has the focus, the rows in the page, a box inside the list's view.
constexpr const char* kListHelpers = R"js(
  const list = () => document.querySelector(".sidebar-sections");
  const drawnRows = () => [...list().querySelectorAll(".conversation-row")];
  // The focused row's place in its section and the section's size.
  const place = () => {
    const row = document.activeElement.closest(".conversation-row");
    return [Number(row.getAttribute("aria-posinset")), Number(row.getAttribute("aria-setsize"))];
  };
  const userMessages = () => [...document.querySelectorAll(".chat-column .message.user")].map((node) => node.textContent);
  const inView = (node) => {
    const view = list().getBoundingClientRect(), box = node.getBoundingClientRect();
    return box.height > 0 && box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
  };
  // How the page holds the list: its rows drawn, how many a view shows, the size told to
  // assistive technology, and whether the scrollbar stands for every row.
  const held = () => {
    const rows = drawnRows();
    const height = rows[0].getBoundingClientRect().height;
    const recent = rows.filter((row) => row.closest(".row-window").dataset.rows === "recent");
    return {
      drawn: rows.length,
      perView: Math.ceil(list().clientHeight / height),
      setSize: Number(recent[0].getAttribute("aria-setsize")),
      scrollTrue: list().scrollHeight >= Number(recent[0].getAttribute("aria-setsize")) * height,
      elements: document.querySelectorAll("*").length,
    };
  };
)js";


std::string chat_name(int n) { return fmt::format("Chat {:04}", n); }

class LongListWindowTest : public PageSceneTest {
 protected:
  LongListWindowTest() : PageSceneTest(std::string(kRowFocusWords) + kListHelpers) {}

  // 3,000 chats of one short message, "Chat 2999" the newest and shown, "Chat 0000" the oldest.
  void SetUp() override {
    PageSceneTest::SetUp();
    seed_numbered_chats(kChats);
    start_app();
    start_in_the_composer();
  }

  // What has the focus once it is `expected` (or what it is after the wait fails).
  json focus_once(const std::string& expected) {
    return state(fmt::format("return await until(() => focused() === {0} && focused(), 'the focus on ' + {0}, focused);", json(expected).dump()));
  }

  // Presses `key` and waits for the focus to leave the row it was on; the row it reached, in view.
  std::string step(const std::string& key) {
    const std::string before = state("return focused();").get<std::string>();
    press(key);
    return state(fmt::format(R"JS(
      const now = await until(() => focused() !== {0} && focused().startsWith("row ") && focused(), "the focus moved", focused);
      await until(() => inView(document.activeElement), "the row in view", () => document.activeElement.getBoundingClientRect().top);
      return now;)JS",
                             json(before).dump()))
        .get<std::string>();
  }

  // The rows drawn stay within the view and half a view on either side, and the row with the focus.
  void expect_few_rows_drawn(int chats) {
    // Once the list has answered the window's last change of size (a loaded engine lays it out late).
    const json held = state(R"JS(
      await until(() => { const now = held(); return now.scrollTrue && now.drawn <= 2 * now.perView + 4; }, "the list settled", () => JSON.stringify(held()));
      return held();)JS");
    EXPECT_LE(held["drawn"].get<int>(), 2 * held["perView"].get<int>() + 4) << held.dump();
    EXPECT_EQ(held["setSize"], chats) << held.dump();
    EXPECT_EQ(held["scrollTrue"], true) << held.dump();
    EXPECT_LT(held["elements"].get<int>(), 1500) << held.dump();
  }
};

TEST_F(LongListWindowTest, DrawsTheRowsNearTheViewAndItsKeysReachAndActOnTheOldestChats) {
  int chats = kChats;
  // Where the last search began: the row the focus went to after a delete at the list's end.
  std::string last_row;
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    expect_few_rows_drawn(chats);

    // Ctrl+K and Down reach the list's stop (the shown chat's row, then the row last focused); End
    // and Up, the oldest chats, drawn as they are reached.
    press("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    press("Down");
    const std::string stop = state("return await until(() => focused().startsWith('row ') && focused(), 'a row', focused);").get<std::string>();
    if (chats == kChats) EXPECT_EQ(stop, "row " + chat_name(kChats - 1));
    else EXPECT_EQ(stop, last_row);
    // The last row already, the one the last search gave the focus back to.
    const std::string oldest = stop == last_row ? stop : step("End");
    EXPECT_EQ(state("return place();"), json::array({chats, chats}));
    step("Up");
    EXPECT_EQ(state("return place();"), json::array({chats - 1, chats}));
    if (chats == kChats) {
      EXPECT_EQ(oldest, "row " + chat_name(0));
      EXPECT_EQ(state("return focused();"), "row " + chat_name(1));
    }
    expect_few_rows_drawn(chats);
    screenshot("long-list-end-" + size.name() + ".png");

    // F2 renames the row above the oldest; the focus follows it wherever the list now puts it.
    press("F2");
    ASSERT_TRUE(run("const field = await until(() => document.querySelector('.rename-dialog input'), 'the rename dialog');"
                    "await until(() => document.activeElement === field, 'the field focused'); return true;"));
    press("a", {"Control_L"});
    const std::string renamed = fmt::format("renombrado{}", size.width);
    for (char c : renamed) press(std::string(1, c));
    press("Return");
    EXPECT_EQ(focus_once("row " + renamed), "row " + renamed);

    // Delete on the oldest chat, reached again by End, sends it to the Papelera.
    press("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    press("Down");
    state("return await until(() => focused().startsWith('row ') && focused(), 'a row', focused);");
    EXPECT_EQ(step("End"), oldest);
    press("Delete");
    --chats;
    // The row before it, at the list's end now, takes the focus.
    last_row = "row " + renamed;
    EXPECT_EQ(focus_once(last_row), last_row);
    EXPECT_EQ(state(fmt::format(R"JS(
      await until(() => Number(document.querySelector(".trash-count")?.textContent) === {0}, "the chat in the Papelera");
      return drawnRows().some((row) => rowName(row) === {1});)JS",
                                kChats - chats, json(oldest.substr(4)).dump())),
              false);
    expect_few_rows_drawn(chats);
    screenshot("long-list-after-delete-" + size.name() + ".png");

    // A search that finds every chat but the renamed one by its name: as few rows drawn, and End
    // reaches the last one found; Escape ends it.
    press("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    for (char c : std::string("chat")) press(std::string(1, c));
    ASSERT_TRUE(run(fmt::format("return await until(() => held().setSize === {}, 'the chats found', () => held().setSize);", chats - 1)));
    press("Down");
    EXPECT_EQ(focus_once("row " + chat_name(kChats - 1)), "row " + chat_name(kChats - 1));
    step("End");
    EXPECT_EQ(state("return place();"), json::array({chats - 1, chats - 1}));
    expect_few_rows_drawn(chats - 1);
    screenshot("long-list-search-end-" + size.name() + ".png");
    press("Escape");
    ASSERT_TRUE(run(fmt::format("return await until(() => held().setSize === {}, 'the whole list again', () => held().setSize);", chats)));
    ASSERT_TRUE(run("const box = await until(() => document.querySelector('.composer textarea:not([disabled])'), 'the composer');"
                    "box.focus(); return true;"));
  }
}

// The page holds the messages of the shown chat only: a chat far down the list, opened by Enter on
// its row, is read as it opens; the chat view shows its message (never an empty chat's welcome
// meanwhile) and the focus stays on the row.
TEST_F(LongListWindowTest, OpensAChatFarDownTheListByKeysAndShowsItsMessages) {
  int tried = 0;
  for (const WindowSize& size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    resize(size);
    press("k", {"Control_L"});
    EXPECT_EQ(focus_once("the search box"), "the search box");
    press("Down");
    // The list's stop: the shown chat's row (the oldest chat once it was opened at the first size).
    std::string row = state("return await until(() => focused().startsWith('row ') && focused(), 'a row', focused);").get<std::string>();
    // The oldest chat at the first size, the one above it at the next.
    if (row != "row " + chat_name(0)) row = step("End");
    for (int up = 0; up < tried; ++up) row = step("Up");
    const int n = tried++;
    ASSERT_EQ(row, "row " + chat_name(n));
    ASSERT_TRUE(run(R"JS(
      window.welcomed = false;
      new MutationObserver(() => { if (document.querySelector(".chat-column .welcome")) window.welcomed = true; })
        .observe(document.body, { childList: true, subtree: true });
      return true;)JS"));
    press("Return");
    const std::string question = fmt::format("Pregunta {}", n);
    EXPECT_EQ(state(fmt::format("return await until(() => userMessages().some((text) => text.endsWith({0})) && {0}, 'its message', () => JSON.stringify(userMessages()));",
                                json(question).dump())),
              question);
    EXPECT_EQ(state("return userMessages().length;"), 1);
    EXPECT_EQ(state("return window.welcomed;"), false);
    EXPECT_EQ(focus_once(row), row);
    screenshot("long-list-opened-far-" + size.name() + ".png");
  }
}

}  // namespace
}  // namespace kavro::testing
