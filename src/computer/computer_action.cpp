/*
 * Turns a named call with JSON arguments into one ComputerAction, and gives the pause and pixel
 * arithmetic that go with such actions. action_from_call picks a builder by name; the builder
 * reads its arguments through the small readers, which clamp numbers and fill in defaults. Only a
 * missing essential argument or an unknown name is an error, returned as text. Several names lead
 * to the same kind of action, so whoever handles the result deals with kinds and not with call
 * names.
 */
#include "computer/computer_action.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "computer/computer_texts.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;
using Result = std::expected<ComputerAction, std::string>;

constexpr std::uint32_t kDefaultScrollMagnitude = 300;
constexpr std::uint32_t kDefaultScrollAtMagnitude = 800;
// Upper limit for a magnitude given in the arguments; the two defaults are used as they stand.
constexpr std::uint32_t kMaxMagnitude = 999;
constexpr std::uint64_t kMaxWaitSeconds = 30;

// A member of the arguments object; null when the arguments are no object or lack it.
const json& member(const json& args, std::string_view name) {
  // Static, so that the reference returned for a missing member stays valid. A found member is a
  // reference into `args` and lives only as long as that object.
  static const json kMissing;
  if (!args.is_object()) return kMissing;
  const auto found = args.find(name);
  return found == args.end() ? kMissing : *found;
}

// Accepts whole and fractional numbers and clamps them to 0 through kGridMax; only a value that is
// no number gives nothing. So -5 becomes 0 and 2.5 becomes 3.
std::optional<std::uint32_t> grid_value(const json& value) {
  if (!value.is_number()) return std::nullopt;
  // Tested before the signed case because the JSON library counts unsigned values as integers too;
  // a huge one read as signed could turn negative.
  if (value.is_number_unsigned()) {
    const auto whole = value.get<std::uint64_t>();
    return whole > kGridMax ? kGridMax : static_cast<std::uint32_t>(whole);
  }
  if (value.is_number_integer()) {
    const auto whole = value.get<std::int64_t>();
    if (whole < 0) return 0;
    return whole > kGridMax ? kGridMax : static_cast<std::uint32_t>(whole);
  }
  const double number = std::round(value.get<double>());  // halves away from zero
  // Written as a negation so that NaN also ends as 0.
  if (!(number > 0)) return 0;
  // The limit is applied before the cast, since converting a double that does not fit the integer
  // type is undefined.
  return number >= kGridMax ? kGridMax : static_cast<std::uint32_t>(number);
}

std::expected<std::uint32_t, std::string> read_coordinate(const json& args, std::string_view name) {
  // Tests whether there is a value, not whether it is nonzero, so coordinate 0 is accepted. A
  // missing member and one of the wrong type give the same message.
  if (auto value = grid_value(member(args, name))) return *value;
  return std::unexpected(fmt::format(text::kMissingMember, name));
}

// Reads x first, so a call lacking both coordinates names only x in its error.
std::expected<GridPoint, std::string> read_point(const json& args, std::string_view x_name = "x",
                                                 std::string_view y_name = "y") {
  auto x = KAVRO_TRY(read_coordinate(args, x_name));
  auto y = KAVRO_TRY(read_coordinate(args, y_name));
  return GridPoint{x, y};
}

std::string read_text(const json& args, std::string_view name) {
  const json& value = member(args, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// A missing or non-string direction means "down"; any string is passed on unchecked.
std::string read_direction(const json& args) {
  const json& value = member(args, "direction");
  return value.is_string() ? value.get<std::string>() : std::string("down");
}

bool read_flag(const json& args, std::string_view name, bool fallback) {
  const json& value = member(args, name);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

// The fallback serves only when no number was given. A number is cut to its whole part and kept
// within 1 and kMaxMagnitude: 2.9 gives 2, -40 gives 1 and 5000 gives 999.
std::uint32_t read_magnitude(const json& args, std::string_view name, std::uint32_t fallback) {
  const json& value = member(args, name);
  if (!value.is_number()) return fallback;
  const double whole = std::trunc(value.get<double>());
  // The negated test sends NaN to 1 along with everything below 2, so the cast sees only numbers
  // in range.
  if (!(whole >= 2)) return 1;
  return whole >= kMaxMagnitude ? kMaxMagnitude : static_cast<std::uint32_t>(whole);
}

// The result lies between 1 and kMaxWaitSeconds: 0 gives 1 and 90 gives 30. A negative, fractional
// or non-numeric value matches neither branch and keeps the initial 1.
std::uint32_t read_seconds(const json& args) {
  const json& value = member(args, "seconds");
  std::uint64_t seconds = 1;
  if (value.is_number_unsigned()) {
    seconds = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    seconds = static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (seconds == 0) return 1;
  return static_cast<std::uint32_t>(seconds > kMaxWaitSeconds ? kMaxWaitSeconds : seconds);
}

ComputerAction of_kind(ActionKind kind) {
  ComputerAction action;
  action.kind = kind;
  return action;
}

Result click(const json& args, std::uint8_t count, MouseButton button) {
  auto point = KAVRO_TRY(read_point(args));
  ComputerAction action = of_kind(ActionKind::Click);
  action.point = point;
  action.count = count;
  action.button = button;
  return action;
}

// Shared by the actions that need only a point. `down` tells pressing from releasing for the
// Button kind; Move leaves it false.
Result pointed(const json& args, ActionKind kind, bool down = false) {
  auto point = KAVRO_TRY(read_point(args));
  ComputerAction action = of_kind(kind);
  action.point = point;
  action.down = down;
  return action;
}

Result drag(const json& args) {
  // The presence of "start_x" alone chooses the naming scheme for both ends, and the schemes are
  // not mixed: with "start_x" but no "end_x" the call fails, even if "destination_x" is there.
  const bool start_names = args.is_object() && args.contains("start_x");
  auto start = KAVRO_TRY(start_names ? read_point(args, "start_x", "start_y") : read_point(args));
  auto end = KAVRO_TRY(start_names ? read_point(args, "end_x", "end_y")
                                   : read_point(args, "destination_x", "destination_y"));
  ComputerAction action = of_kind(ActionKind::Drag);
  action.point = start;
  action.to = end;
  return action;
}

// Needs a point, and unless told otherwise clears the field and presses Enter; type() defaults to
// neither.
Result type_text_at(const json& args) {
  auto point = KAVRO_TRY(read_point(args));
  ComputerAction action = of_kind(ActionKind::TypeAt);
  action.point = point;
  action.text = read_text(args, "text");
  action.press_enter = read_flag(args, "press_enter", true);
  action.clear_before_typing = read_flag(args, "clear_before_typing", true);
  return action;
}

Result type(const json& args) {
  std::string typed = read_text(args, "text");
  const bool press_enter = read_flag(args, "press_enter", false);
  // The point is optional here, so the error from reading it is dropped. With both coordinates the
  // action becomes TypeAt; with one or none the text is typed without a point.
  if (auto point = read_point(args)) {
    ComputerAction action = of_kind(ActionKind::TypeAt);
    action.point = *point;
    action.text = std::move(typed);
    action.press_enter = press_enter;
    action.clear_before_typing = false;
    return action;
  }
  ComputerAction action = of_kind(ActionKind::Type);
  action.text = std::move(typed);
  // The Type action gets its Enter as a newline at the end of the text, while TypeAt carries it as
  // a flag.
  if (press_enter) action.text += '\n';
  return action;
}

Result keys(std::string combination) {
  ComputerAction action = of_kind(ActionKind::Keys);
  action.text = std::move(combination);
  return action;
}

// Joins the list into the form that keys() takes: ["ctrl", "shift", "t"] becomes "ctrl+shift+t".
// Elements that are not strings are skipped, and if nothing is left the call fails as if "keys"
// were missing.
Result hotkey(const json& args) {
  const json& list = member(args, "keys");
  std::string combination;
  if (list.is_array()) {
    for (const json& element : list) {
      if (!element.is_string()) continue;
      if (!combination.empty()) combination += '+';
      combination += element.get<std::string>();
    }
  }
  if (combination.empty()) return std::unexpected(std::string(text::kMissingKeys));
  return keys(std::move(combination));
}

// One half of a key press, for holding a key across other actions; the name is passed on
// unchecked.
Result key(const json& args, bool down) {
  const json& value = member(args, "key");
  if (!value.is_string()) return std::unexpected(std::string(text::kMissingKey));
  ComputerAction action = of_kind(ActionKind::Key);
  action.text = value.get<std::string>();
  action.down = down;
  return action;
}

Result scroll(const json& args, bool point_required, std::optional<std::string_view> magnitude_name,
              std::uint32_t magnitude) {
  ComputerAction action = of_kind(ActionKind::Scroll);
  auto point = read_point(args);
  if (point) {
    // Records that a point was given, since the coordinates alone could not tell a missing point
    // from one at the origin.
    action.has_point = true;
    action.point = *point;
  } else if (point_required) {
    // Passes on the reader's own message, which names the missing coordinate.
    return std::unexpected(std::move(point.error()));
  }
  action.text = read_direction(args);
  action.magnitude = magnitude_name ? read_magnitude(args, *magnitude_name, magnitude) : magnitude;
  return action;
}

Result navigate(std::string address) {
  ComputerAction action = of_kind(ActionKind::Navigate);
  action.text = std::move(address);
  return action;
}

// With `app_name_first` a string "app_name" wins and "name" is the fallback; otherwise only "name"
// counts.
Result open_app(const json& args, bool app_name_first) {
  const json& app_name = member(args, "app_name");
  const json& name = member(args, "name");
  ComputerAction action = of_kind(ActionKind::OpenApp);
  if (app_name_first && app_name.is_string()) {
    action.text = app_name.get<std::string>();
  } else if (name.is_string()) {
    action.text = name.get<std::string>();
  } else {
    return std::unexpected(std::string(text::kMissingProgram));
  }
  return action;
}

}  // namespace

// Names are matched exactly, including case. A new name needs a branch before the final return,
// which reports the name as unknown.
Result action_from_call(std::string_view name, const json& args) {
  if (name == "click" || name == "click_at") return click(args, 1, MouseButton::left);
  if (name == "double_click" || name == "double_click_at") return click(args, 2, MouseButton::left);
  if (name == "triple_click") return click(args, 3, MouseButton::left);
  if (name == "right_click" || name == "right_click_at") return click(args, 1, MouseButton::right);
  if (name == "middle_click") return click(args, 1, MouseButton::middle);
  if (name == "mouse_down") return pointed(args, ActionKind::Button, true);
  if (name == "mouse_up") return pointed(args, ActionKind::Button, false);
  if (name == "move" || name == "hover_at") return pointed(args, ActionKind::Move);
  if (name == "drag_and_drop") return drag(args);
  if (name == "type_text_at") return type_text_at(args);
  if (name == "type") return type(args);
  // Takes the combination as one ready string, where hotkey takes a list.
  if (name == "key_combination") {
    const json& value = member(args, "keys");
    if (!value.is_string()) return std::unexpected(std::string(text::kMissingKeys));
    return keys(value.get<std::string>());
  }
  if (name == "hotkey") return hotkey(args);
  if (name == "press_key") {
    const json& value = member(args, "key");
    if (!value.is_string()) return std::unexpected(std::string(text::kMissingKey));
    return keys(value.get<std::string>());
  }
  // Going back and forward are sent as keyboard shortcuts, so they also get the pause of the Keys
  // kind.
  if (name == "go_back") return keys("alt+left");
  if (name == "go_forward") return keys("alt+right");
  if (name == "key_down") return key(args, true);
  if (name == "key_up") return key(args, false);
  if (name == "scroll") return scroll(args, false, "magnitude_in_pixels", kDefaultScrollMagnitude);
  if (name == "scroll_at") return scroll(args, true, "magnitude", kDefaultScrollAtMagnitude);
  // Reads only the direction: a point or magnitude in the arguments has no effect, and the larger
  // default applies.
  if (name == "scroll_document") {
    ComputerAction action = of_kind(ActionKind::Scroll);
    action.text = read_direction(args);
    action.magnitude = kDefaultScrollAtMagnitude;
    return action;
  }
  if (name == "navigate") {
    const json& value = member(args, "url");
    if (!value.is_string()) return std::unexpected(std::string(text::kMissingAddress));
    return navigate(value.get<std::string>());
  }
  // Both open the fixed start page and ignore their arguments, so a search text given here is not
  // used.
  if (name == "search" || name == "open_web_browser") return navigate(std::string(kSearchHomePage));
  if (name == "open_app") return open_app(args, true);
  if (name == "open_application") return open_app(args, false);
  if (name == "wait") {
    ComputerAction action = of_kind(ActionKind::Wait);
    action.seconds = read_seconds(args);
    return action;
  }
  if (name == "wait_5_seconds") return of_kind(ActionKind::WaitFive);
  if (name == "take_screenshot") return of_kind(ActionKind::Screenshot);
  return std::unexpected(fmt::format(text::kUnknownAction, name));
}

// Loading a page or starting a program gets the longest pause, and an Enter after typing more than
// typing alone. Waits and screenshots add none. A kind not listed here falls to the default of 350
// ms.
std::chrono::milliseconds action_pause(const ComputerAction& action) {
  using std::chrono::milliseconds;
  switch (action.kind) {
    case ActionKind::TypeAt:
      return milliseconds(action.press_enter ? 600 : 350);
    case ActionKind::Keys:
      return milliseconds(600);
    case ActionKind::Navigate:
    case ActionKind::OpenApp:
      return milliseconds(1800);
    case ActionKind::WaitFive:
    case ActionKind::Wait:
    case ActionKind::Screenshot:
      return milliseconds(0);
    default:
      return milliseconds(350);
  }
}

// Maps the grid linearly onto pixel indices, rounding down: for 1920 pixels, 0 gives 0 and
// kGridMax gives 1919, so the result never lies past the last pixel. Larger values are clamped,
// and a size below 1 gives 0.
int grid_to_pixel(std::uint32_t value, int pixels) {
  if (pixels < 1) return 0;
  const std::uint64_t clamped = value > kGridMax ? kGridMax : value;
  // Multiplied in 64 bits before dividing, which keeps the precision and cannot overflow.
  return static_cast<int>(static_cast<std::uint64_t>(pixels - 1) * clamped / kGridMax);
}

}  // namespace kavro::computer
