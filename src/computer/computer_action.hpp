#pragma once
// The desktop actions of a computer-use run: the record each model call becomes, the calls the
// model may make and the pause the loop waits after each kind. Positions are on a 0..999 grid
// that stands for the whole primary screen, whatever its size.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::computer {

enum class ActionKind : std::uint8_t {
  Click,
  Button,
  Move,
  TypeAt,
  Keys,
  Key,
  Scroll,
  Drag,
  Navigate,
  OpenApp,
  WaitFive,
  Wait,
  Screenshot,
  Type,
  CheckForeground,
};

enum class MouseButton : std::uint8_t { left = 0, right = 1, middle = 2 };

inline constexpr std::uint32_t kGridMax = 999;

struct GridPoint {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const GridPoint&) const = default;
};

// One action. Which fields count depends on the kind:
//   Click: point, count (1..3), button       Button: point, down        Move: point
//   TypeAt: point, text, press_enter, clear_before_typing               Keys: text (the combination)
//   Key: text (the key), down                Scroll: has_point, point, text (direction), magnitude
//   Drag: point (start), to (end)            Navigate: text (address)   OpenApp: text (program)
//   Wait: seconds (1..30)                    Type: text                 CheckForeground: text
struct ComputerAction {
  ActionKind kind = ActionKind::Screenshot;
  GridPoint point;
  GridPoint to;
  bool has_point = false;
  std::uint8_t count = 1;
  MouseButton button = MouseButton::left;
  bool down = false;
  bool press_enter = false;
  bool clear_before_typing = false;
  std::string text;
  std::uint32_t magnitude = 0;
  std::uint32_t seconds = 0;
  bool operator==(const ComputerAction&) const = default;
};

// The home page of the web search engine that "search" and "open_web_browser" open.
inline constexpr std::string_view kSearchHomePage = "https://www.google.com/";

// Turns one function call of the model (its exact name; `args` null when absent) into an action,
// or into the short text that goes back to the model: "Falta x", "Falta la tecla", "Acción
// desconocida: Click" and the like.
std::expected<ComputerAction, std::string> action_from_call(std::string_view name, const nlohmann::json& args);

// How long the loop waits after performing `action`.
std::chrono::milliseconds action_pause(const ComputerAction& action);

// The pixel that grid value `value` stands for on a side of `pixels` pixels: 0 is the first
// pixel and 999 the last.
int grid_to_pixel(std::uint32_t value, int pixels);

}  // namespace kavro::computer
