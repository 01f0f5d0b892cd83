// Chat windows: one per conversation, labelled from its id, focused when open, and never shared
// by two conversations whose labels would agree.
#include "browser/browser_ids.hpp"
#include "browser/chat_window.hpp"
#include "browser/fake_panel_shell.hpp"

#include <gtest/gtest.h>

namespace kavro::browser {
namespace {

std::string error_of(const std::expected<void, std::string>& done) { return done ? "ok" : done.error(); }

TEST(ChatWindow, LabelsAndStartScripts) {
  const std::string long_id = std::string(50, 'a') + "_b";
  EXPECT_EQ(chat_window_label("c.1_x-Y"), "chat-c1x-Y");
  EXPECT_EQ(chat_window_label(long_id), "chat-" + std::string(48, 'a'));
  // The label, "-" and the first 8 hex digits of the id's SHA-256.
  EXPECT_EQ(chat_window_label_beside("c.1"), "chat-c1-255b58d8");
  EXPECT_EQ(chat_start_script(long_id), "window.__KAVRO_CHAT__=\"" + long_id + "\";");
  EXPECT_EQ(browser_tab_label("t.1").value(), "browser-r8-t.1");
}

TEST(ChatWindow, OpensFocusesAndKeepsCollidingConversationsApart) {
  FakePanelShell shell;
  EXPECT_EQ(error_of(window_open_chat(shell, "c.1")), "ok");
  EXPECT_EQ(shell.chat_windows, (std::map<std::string, std::string>{{"chat-c1", "c.1"}}));
  // The same conversation again: its window is focused.
  EXPECT_EQ(error_of(window_open_chat(shell, "c.1")), "ok");
  EXPECT_EQ(shell.focused, (std::vector<std::string>{"chat-c1"}));
  // Another conversation with the same label gets a window of its own beside it, then that one
  // is focused for it.
  EXPECT_EQ(error_of(window_open_chat(shell, "c_1")), "ok");
  const std::string beside = chat_window_label_beside("c_1");
  EXPECT_NE(beside, chat_window_label_beside("c.1"));
  EXPECT_EQ(shell.chat_windows.at(beside), "c_1");
  EXPECT_EQ(error_of(window_open_chat(shell, "c_1")), "ok");
  EXPECT_EQ(shell.focused.back(), beside);
  // Its own window is found even once the window of the first has closed.
  shell.chat_windows.erase("chat-c1");
  EXPECT_EQ(error_of(window_open_chat(shell, "c_1")), "ok");
  EXPECT_EQ(shell.chat_windows.size(), 1u);
  EXPECT_EQ(shell.focused.size(), 3u);
}

TEST(ChatWindow, Refusals) {
  FakePanelShell shell;
  for (const std::string& id : {std::string(101, 'a'), std::string("a b"), std::string("a/b"), std::string(""),
                               std::string("."), std::string("..")}) {
    EXPECT_EQ(error_of(window_open_chat(shell, id)), "Conversación inválida") << id;
  }
  EXPECT_EQ(shell.shell_runs, 0);
  shell.failing = {"window"};
  EXPECT_EQ(error_of(window_open_chat(shell, "c1")), "No se pudo abrir la ventana: no display");
  shell.failing = {"focus"};
  shell.chat_windows["chat-c1"] = "c1";
  EXPECT_EQ(error_of(window_open_chat(shell, "c1")), "No se pudo enfocar la ventana");
}

}  // namespace
}  // namespace kavro::browser
