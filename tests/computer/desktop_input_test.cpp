// Actions performed on a desktop that writes down its input: what each kind sends, in which
// order, and the safety rules that refuse before anything is sent.
#include "computer/desktop_input.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/called_action.hpp"
#include <nlohmann/json.hpp>

#include "computer/recording_desktop.hpp"
#include "support/fake_wait_clock.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Sets just the kind and the text and leaves other fields at their defaults; the foreground checks
// below are built this way.
ComputerAction planned(ActionKind kind, std::string text) {
  ComputerAction action;
  action.kind = kind;
  action.text = std::move(text);
  return action;
}

class DesktopInputTest : public ::testing::Test {
 protected:
  // Clears the recorded input first, so a row sees just its own lines, while the title, pointer
  // and state carry over. On this 1920 by 1080 screen, coordinates 0 and 999 land on the first and
  // last pixel, and 500,500 becomes 960,540.
  std::expected<void, std::string> perform(const ComputerAction& action) {
    desktop_.input.clear();
    return perform_desktop_action({desktop_, state_, clock_}, action, 1920, 1080);
  }

  RecordingDesktop desktop_;
  ComputerRunState state_;
  testing::FakeWaitClock clock_;
};

TEST_F(DesktopInputTest, EachKindSendsItsInput) {
  struct Case {
    ComputerAction action;
    // The full list in order. Key combinations release in reverse: Ctrl, Shift and T go down, then
    // T, Shift and Ctrl come up. key_down leaves its keys pressed.
    Lines input;
  };
  // Typed text is sent in pieces of at most 24 characters, so 30 letters arrive as 24 and 6. A
  // "\n" becomes a press of key 13, while "\r" stays in the text. A scroll sends one button press
  // per notch, so 360 gives three pairs. Direction names match by exact case: "Up" scrolls like a
  // call with no direction.
  const std::vector<Case> cases = {
      {called("double_click", {{"x", 500}, {"y", 500}}),
       {"button 1 down at 960,540", "button 1 up at 960,540", "button 1 down at 960,540", "button 1 up at 960,540"}},
      {called("right_click", {{"x", 999}, {"y", 0}}), {"button 3 down at 1919,0", "button 3 up at 1919,0"}},
      {called("middle_click", {{"x", 0}, {"y", 999}}), {"button 2 down at 0,1079", "button 2 up at 0,1079"}},
      {called("mouse_up", {{"x", 0}, {"y", 0}}), {"button 1 up at 0,0"}},
      {called("key_combination", {{"keys", "Ctrl + Shift + T"}}),
       {"key 17 down", "key 16 down", "key 84 down", "key 84 up", "key 16 up", "key 17 up"}},
      {called("key_down", {{"key", "ctrl+shift"}}), {"key 17 down", "key 16 down"}},
      {called("type", {{"text", "línea 1\nlínea 2\n"}}),
       {"type l?nea 1", "key 13 down", "key 13 up", "type l?nea 2", "key 13 down", "key 13 up"}},
      {called("type", {{"text", std::string(30, 'a')}}), {"type " + std::string(24, 'a'), "type " + std::string(6, 'a')}},
      {called("type", {{"text", "a\r"}}), {"type a\r"}},
      {called("type_text_at", {{"x", 0}, {"y", 0}, {"text", "hola"}}),
       {"button 1 down at 0,0", "button 1 up at 0,0", "key 17 down", "key 35 down", "key 35 up", "key 17 up",
        "key 17 down", "key 16 down", "key 36 down", "key 36 up", "key 16 up", "key 17 up", "key 46 down",
        "key 46 up", "type hola", "key 13 down", "key 13 up"}},
      {called("scroll_at", {{"x", 0}, {"y", 0}, {"magnitude", 100}}), {"button 5 down at 0,0", "button 5 up at 0,0"}},
      {called("scroll", {{"direction", "up"}, {"magnitude_in_pixels", 360}}),
       {"button 4 down at 0,0", "button 4 up at 0,0", "button 4 down at 0,0", "button 4 up at 0,0",
        "button 4 down at 0,0", "button 4 up at 0,0"}},
      {called("scroll", {{"direction", "Up"}, {"magnitude_in_pixels", 100}}), {"button 5 down at 0,0", "button 5 up at 0,0"}},
      {called("scroll", {{"direction", "left"}, {"magnitude_in_pixels", 1}}), {"button 6 down at 0,0", "button 6 up at 0,0"}},
      {called("scroll", {{"direction", "right"}, {"magnitude_in_pixels", 1}}), {"button 7 down at 0,0", "button 7 up at 0,0"}},
      {called("drag_and_drop", {{"x", 0}, {"y", 0}, {"destination_x", 999}, {"destination_y", 999}}),
       {"button 1 down at 0,0", "button 1 up at 1919,1079"}},
      {called("navigate", {{"url", "https://example.org/a"}}), {"open https://example.org/a"}},
      {called("open_application", {{"name", "Archivos"}}),
       {"key 91 down", "key 91 up", "type Archivos", "key 13 down", "key 13 up"}},
      {called("take_screenshot", json()), {}},
  };
  // state_ is not reset between rows, so the check after the loop sees where the drag ended. The
  // rows after the drag do not place the pointer; a new one that did would change the expected
  // value.
  for (const Case& c : cases) {
    // The rows have no names, so the number of the kind identifies a failing one.
    SCOPED_TRACE(static_cast<int>(c.action.kind));
    // Scrolls without coordinates act at the current pointer, which earlier rows have moved.
    desktop_.pointer = {0, 0};
    const auto done = perform(c.action);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(desktop_.input, c.input);
  }
  // The pointer the program placed last is remembered for the take-over check.
  EXPECT_EQ(state_.last_placed_cursor(), (PixelPoint{1919, 1079}));
}

// The values fit one notch per 120: 360 gives 3, and 999, about 8.3, gives 8. The bounds are 1 and
// 15, so 100 is raised to 1 and 5000 is cut to 15.
TEST_F(DesktopInputTest, ScrollNotchesAreBounded) {
  EXPECT_EQ(scroll_notches(1), 1);
  EXPECT_EQ(scroll_notches(100), 1);
  EXPECT_EQ(scroll_notches(360), 3);
  EXPECT_EQ(scroll_notches(999), 8);
  EXPECT_EQ(scroll_notches(5000), 15);
}

TEST_F(DesktopInputTest, RefusalsSendNothing) {
  struct Case {
    std::string name;
    ComputerAction action;
    // The title of the window in front, which decides whether typing is allowed.
    std::string title;
    bool terminal_allowed;
    // nullopt means the action must go through.
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"unknown key", called("key_combination", {{"keys", "ctrl+f25"}}), "", false, "Tecla desconocida: f25"},
      {"no keys", called("key_up", {{"key", "+"}}), "", false, "Sin teclas"},
      {"upper-case scheme", called("navigate", {{"url", "HTTPS://example.org/"}}), "", false,
       "Sólo abro direcciones web http(s)"},
      {"file address", called("navigate", {{"url", "file:///etc/passwd"}}), "", false, "Sólo abro direcciones web http(s)"},
      {"terminal program", called("open_application", {{"name", "Terminal"}}), "", false,
       "Por seguridad no abro consolas ni ejecuto comandos si no me lo pides; busca otra forma"},
      {"terminal allowed", called("open_application", {{"name", "PowerShell"}}), "", true, std::nullopt},
      {"typing into a terminal", called("type", {{"text", "ls"}}), "root@host: ~ — Terminal", false,
       "Por seguridad no escribo en «root@host: ~ — Terminal»: no pediste usar consolas; ciérrala y busca otra forma"},
      {"typing a terminal into Run", called("type_text_at", {{"x", 1}, {"y", 1}, {"text", "cmd"}}), "Ejecutar", false,
       "Por seguridad no lanzo consolas desde Ejecutar si no me lo pides"},
      {"run dialog, harmless text", called("type", {{"text", "gedit"}}), "Run", false, std::nullopt},
      {"typing into a terminal allowed", called("type", {{"text", "ls"}}), "Terminal", true, std::nullopt},
      {"foreground check", planned(ActionKind::CheckForeground, "Editor DE texto"), "Sin título - editor de Texto", false,
       std::nullopt},
      {"foreground elsewhere", planned(ActionKind::CheckForeground, "Editor de texto"), "Archivos", false,
       "Editor de texto no quedó al frente (al frente: «Archivos»); me detuve sin escribir nada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Title and permission are set for each row because the desktop and state are shared, and a
    // value left from the row before would change the result.
    desktop_.title = c.title;
    state_.terminal_allowed.store(c.terminal_allowed);
    const auto done = perform(c.action);
    if (c.error) {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), *c.error);
      // This matters most for actions with several steps: type_text_at with "cmd" must be refused
      // before its first click, not between the click and the typing.
      EXPECT_TRUE(desktop_.input.empty());
    } else {
      // Accepted rows check success alone; what they send is covered by the table in
      // EachKindSendsItsInput.
      EXPECT_TRUE(done.has_value()) << done.error();
    }
  }
}

}  // namespace
}  // namespace kavro::computer
