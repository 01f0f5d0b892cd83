/*
 * Turns model calls, each a name with JSON arguments, into actions and compares them with expected
 * ones, or with the Spanish message that says what is missing. Small builders start from a default
 * action and set just the fields that a kind needs, so a row reads like the call it stands for.
 * The later tests take finished actions further: how long to pause after one, and which pixel a
 * grid coordinate means. The grid runs from 0 to 999 on both axes, whatever the screen's size.
 */
#include "computer/computer_action.hpp"

#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::computer {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The text holds whatever string the kind needs: typed text, a key combination, a scroll
// direction, an address or a program's name.
ComputerAction make(ActionKind kind, std::string text = {}) {
  ComputerAction action;
  action.kind = kind;
  action.text = std::move(text);
  return action;
}

// Takes the action by value and returns it, so builders can be nested. It leaves `has_point`
// alone; among these builders `scroll` is the one that sets it.
ComputerAction at(ComputerAction action, std::uint32_t x, std::uint32_t y) {
  action.point = {x, y};
  return action;
}

// Double and triple clicks are the same kind with a count of 2 or 3, and right and middle clicks
// differ only in the button.
ComputerAction click(std::uint32_t x, std::uint32_t y, std::uint8_t count = 1, MouseButton button = MouseButton::left) {
  ComputerAction action = at(make(ActionKind::Click), x, y);
  action.count = count;
  action.button = button;
  return action;
}

// The direction travels in the text. A separate flag says whether a point was given, because a
// default point could not be told from a real position on the grid.
ComputerAction scroll(std::string direction, std::uint32_t magnitude, std::optional<GridPoint> point = std::nullopt) {
  ComputerAction action = make(ActionKind::Scroll, std::move(direction));
  action.magnitude = magnitude;
  if (point) {
    action.has_point = true;
    action.point = *point;
  }
  return action;
}

ComputerAction type_at(std::string text, bool enter, bool clear, std::uint32_t x = 5, std::uint32_t y = 6) {
  ComputerAction action = at(make(ActionKind::TypeAt, std::move(text)), x, y);
  action.press_enter = enter;
  action.clear_before_typing = clear;
  return action;
}

ComputerAction wait(std::uint32_t seconds) {
  ComputerAction action = make(ActionKind::Wait);
  action.seconds = seconds;
  return action;
}

// The alternative held by `expected` decides the check: an action means the call must succeed, a
// string is the exact error.
struct CallCase {
  std::string name;
  json args;
  std::variant<ComputerAction, std::string> expected;
};

TEST(ActionFromCall, MapsEachCallOrNamesWhatIsMissing) {
  // These three need fields that no builder sets, the drag's end point and the `down` flag, so
  // they are filled in by hand.
  ComputerAction drag = make(ActionKind::Drag);
  drag.point = {1, 2};
  drag.to = {3, 4};
  ComputerAction key_down = make(ActionKind::Key, "shift");
  key_down.down = true;
  ComputerAction button_down = at(make(ActionKind::Button), 10, 20);
  button_down.down = true;
  // Coordinates are rounded and then held to the grid: 499.5 gives 500, 1000 gives 999 and -5
  // gives 0, while the string "12" counts as missing. A drag that has `start_x`, even as null, no
  // longer falls back to `x`. `type` becomes a typing at a point only with both coordinates;
  // otherwise Enter is a newline added to the text. `scroll_at` holds its magnitude between 1 and
  // 999, yet uses 800 when none is given. Waits stay within 1 to 30 seconds, and 2.5 or "3" gives
  // 1.
  const std::vector<CallCase> cases = {
      {"click", {{"x", 1000}, {"y", -5}}, click(999, 0)},
      {"click_at", {{"x", 499.5}, {"y", 499.4}}, click(500, 499)},
      {"click", {{"x", "12"}, {"y", 3}}, std::string("Falta x")},
      {"click_at", json::object(), std::string("Falta x")},
      {"click", {{"x", 3}}, std::string("Falta y")},
      {"double_click_at", {{"x", 1}, {"y", 2}}, click(1, 2, 2)},
      {"triple_click", {{"x", 1}, {"y", 2}}, click(1, 2, 3)},
      {"right_click", {{"x", 1}, {"y", 2}}, click(1, 2, 1, MouseButton::right)},
      {"middle_click", {{"x", 1}, {"y", 2}}, click(1, 2, 1, MouseButton::middle)},
      {"mouse_down", {{"x", 10}, {"y", 20}}, button_down},
      {"hover_at", {{"x", 7}, {"y", 8}}, at(make(ActionKind::Move), 7, 8)},
      {"drag_and_drop", {{"x", 1}, {"y", 2}, {"destination_x", 3}, {"destination_y", 4}}, drag},
      {"drag_and_drop", {{"start_x", 1}, {"start_y", 2}, {"end_x", 3}, {"end_y", 4}, {"x", 9}}, drag},
      {"drag_and_drop", {{"start_x", nullptr}, {"x", 1}, {"y", 2}}, std::string("Falta start_x")},
      {"drag_and_drop", {{"x", 1}, {"y", 2}, {"destination_x", 3}}, std::string("Falta destination_y")},
      {"type_text_at", {{"x", 5}, {"y", 6}, {"text", "hola"}}, type_at("hola", true, true)},
      {"type_text_at", {{"x", 5}, {"y", 6}}, type_at("", true, true)},
      {"type_text_at", {{"x", 5}, {"y", 6}, {"press_enter", "no"}, {"clear_before_typing", false}},
       type_at("", true, false)},
      {"type", {{"text", "hola"}, {"press_enter", true}}, make(ActionKind::Type, "hola\n")},
      {"type", {{"text", "hola"}, {"x", 5}, {"y", 6}, {"press_enter", true}}, type_at("hola", true, false)},
      {"type", {{"text", 5}, {"x", 5}}, make(ActionKind::Type, "")},
      {"key_combination", {{"keys", "ctrl+s"}}, make(ActionKind::Keys, "ctrl+s")},
      {"key_combination", {{"keys", json::array({"ctrl", "s"})}}, std::string("Faltan las teclas")},
      {"hotkey", {{"keys", json::array({"ctrl", 5, "s"})}}, make(ActionKind::Keys, "ctrl+s")},
      {"hotkey", {{"keys", "ctrl+s"}}, std::string("Faltan las teclas")},
      {"hotkey", {{"keys", json::array({1, 2})}}, std::string("Faltan las teclas")},
      {"press_key", {{"key", "enter"}}, make(ActionKind::Keys, "enter")},
      {"press_key", json(), std::string("Falta la tecla")},
      {"go_back", nullptr, make(ActionKind::Keys, "alt+left")},
      {"go_forward", nullptr, make(ActionKind::Keys, "alt+right")},
      {"key_down", {{"key", "shift"}}, key_down},
      {"key_up", {{"key", 3}}, std::string("Falta la tecla")},
      {"scroll", {{"x", 4}, {"magnitude", 50}}, scroll("down", 300)},
      {"scroll", {{"x", 4}, {"y", 5}, {"direction", "up"}, {"magnitude_in_pixels", 120.9}},
       scroll("up", 120, GridPoint{4, 5})},
      {"scroll_at", {{"x", 4}, {"y", 5}, {"magnitude", 0}}, scroll("down", 1, GridPoint{4, 5})},
      {"scroll_at", {{"x", 4}, {"y", 5}, {"magnitude", -7}}, scroll("down", 1, GridPoint{4, 5})},
      {"scroll_at", {{"x", 4}, {"y", 5}, {"magnitude", 5000}, {"direction", ""}}, scroll("", 999, GridPoint{4, 5})},
      {"scroll_at", {{"x", 4}, {"y", 5}}, scroll("down", 800, GridPoint{4, 5})},
      {"scroll_at", {{"y", 5}}, std::string("Falta x")},
      {"scroll_document", {{"direction", "Up"}, {"magnitude", 5}, {"x", 1}, {"y", 1}}, scroll("Up", 800)},
      {"navigate", {{"url", ""}}, make(ActionKind::Navigate, "")},
      {"navigate", {{"url", 7}}, std::string("Falta la dirección")},
      {"search", nullptr, make(ActionKind::Navigate, std::string(kSearchHomePage))},
      {"open_web_browser", nullptr, make(ActionKind::Navigate, std::string(kSearchHomePage))},
      {"open_app", {{"app_name", "Archivos"}, {"name", "Editor"}}, make(ActionKind::OpenApp, "Archivos")},
      {"open_app", {{"app_name", 3}, {"name", "Editor"}}, make(ActionKind::OpenApp, "Editor")},
      {"open_application", {{"app_name", "Archivos"}}, std::string("Falta el programa")},
      {"open_application", {{"name", "Editor"}}, make(ActionKind::OpenApp, "Editor")},
      {"wait", {{"seconds", 0}}, wait(1)},
      {"wait", {{"seconds", 45}}, wait(30)},
      {"wait", {{"seconds", 2.5}}, wait(1)},
      {"wait", {{"seconds", "3"}}, wait(1)},
      {"wait", {{"seconds", -4}}, wait(1)},
      {"wait", {{"seconds", 12}}, wait(12)},
      {"wait_5_seconds", nullptr, make(ActionKind::WaitFive)},
      {"take_screenshot", nullptr, make(ActionKind::Screenshot)},
      {"Click", {{"x", 1}, {"y", 1}}, std::string("Acción desconocida: Click")},
      {"", nullptr, std::string("Acción desconocida: ")},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    const auto action = action_from_call(c.name, c.args);
    // The assertions in both branches stop the test before the value or the error of the wrong
    // outcome is read.
    if (const auto* expected = std::get_if<ComputerAction>(&c.expected)) {
      ASSERT_TRUE(action.has_value()) << action.error();
      EXPECT_EQ(*action, *expected);
    } else {
      ASSERT_FALSE(action.has_value());
      EXPECT_EQ(action.error(), std::get<std::string>(c.expected));
    }
  }
}

TEST(ActionPause, FollowsTheKind) {
  // Typing at a point pauses for 600 ms only when it presses Enter, and for 350 ms otherwise.
  // Waits and screenshots add no pause of their own.
  const std::vector<std::pair<ComputerAction, milliseconds>> cases = {
      {click(1, 1), milliseconds(350)},
      {type_at("a", true, false), milliseconds(600)},
      {type_at("a", false, false), milliseconds(350)},
      {make(ActionKind::Keys, "ctrl+s"), milliseconds(600)},
      {make(ActionKind::Navigate, "https://a.example/"), milliseconds(1800)},
      {make(ActionKind::OpenApp, "Editor"), milliseconds(1800)},
      {make(ActionKind::WaitFive), milliseconds(0)},
      {wait(3), milliseconds(0)},
      {make(ActionKind::Screenshot), milliseconds(0)},
      {make(ActionKind::Type, "a"), milliseconds(350)},
      {make(ActionKind::CheckForeground, "a"), milliseconds(350)},
  };
  for (const auto& [action, pause] : cases) {
    // The trace shows just the kind's number, so the two TypeAt rows look alike in a failure and
    // are told apart by the expected pause.
    SCOPED_TRACE(static_cast<int>(action.kind));
    EXPECT_EQ(action_pause(action), pause);
  }
}

// The top grid value must land on the last pixel: 999 x 1919 / 999 = 1919, where scaling by 1920 /
// 1000 would stop at 1918. In the middle, 500 x 1919 / 999 = 960.46 is cut to 960.
TEST(GridToPixel, CoversTheWholeScreen) {
  EXPECT_EQ(grid_to_pixel(0, 1920), 0);
  EXPECT_EQ(grid_to_pixel(999, 1920), 1919);
  EXPECT_EQ(grid_to_pixel(999, 1080), 1079);
  EXPECT_EQ(grid_to_pixel(500, 1920), 960);
  EXPECT_EQ(grid_to_pixel(500, 1080), 540);
}

}  // namespace
}  // namespace kavro::computer
