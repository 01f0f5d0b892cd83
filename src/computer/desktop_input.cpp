/*
 * Carries out one ComputerAction as pointer, button and key events on the Desktop.
 * perform_desktop_action first applies check_safety, then perform picks the steps for the action's
 * kind. Pointer actions turn grid points into pixels and glide there with move_cursor_smoothly,
 * which also records the target in the run state. Key combinations are parsed in full and sent as
 * chords, while text goes through type_unicode_text. The pauses between steps use the run's clock,
 * so the order of sends and sleeps is part of the behaviour.
 */
#include "computer/desktop_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "computer/computer_texts.hpp"
#include "computer/text_scalars.hpp"

namespace kavro::computer {
namespace {

using std::chrono::milliseconds;
using Done = std::expected<void, std::string>;

constexpr int kCursorSteps = 12;
constexpr milliseconds kCursorStepPause{9};
constexpr milliseconds kClickPause{60};
constexpr milliseconds kFocusClickPause{120};
constexpr milliseconds kChunkPause{12};
constexpr milliseconds kChordPause{40};
constexpr milliseconds kNotchPause{25};
constexpr milliseconds kDragPause{80};
constexpr milliseconds kLauncherOpenPause{450};
constexpr milliseconds kLauncherSearchPause{700};
constexpr std::size_t kChunkUnits = 24;
constexpr int kMaxNotches = 15;

Done refuse(std::string text) { return std::unexpected(std::move(text)); }

PixelPoint pixel_of(GridPoint point, int width, int height) {
  return {grid_to_pixel(point.x, width), grid_to_pixel(point.y, height)};
}

// The lookup holds a reference to the desktop, so it must not outlive it; here it is used only
// within a single parse.
CharacterKeyLookup layout_of(Desktop& desktop) {
  return [&desktop](char32_t character) { return desktop.character_keysym(character); };
}

Done press_combination(const DesktopInput& input, std::string_view combination) {
  // The whole combination is parsed before a key is sent, so an unknown part leaves no modifier
  // held down.
  auto keys = KAVRO_TRY(parse_key_combination(combination, layout_of(input.desktop)));
  send_key_chord(input, keys);
  return {};
}

void click_button(const DesktopInput& input, PointerButton button) {
  // Press and release travel in one send, so no pause or pointer step of ours can fall between
  // them.
  const std::array<ButtonEvent, 2> events{ButtonEvent{button, true}, ButtonEvent{button, false}};
  input.desktop.send_buttons(events);
}

PointerButton pointer_button(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return PointerButton::right;
    case MouseButton::middle:
      return PointerButton::middle;
    case MouseButton::left:
      break;
  }
  return PointerButton::left;
}

PointerButton wheel_of(std::string_view direction) {
  // Compared exactly as the model wrote it: anything else turns the wheel down.
  if (direction == "up") return PointerButton::wheel_up;
  if (direction == "left") return PointerButton::wheel_left;
  if (direction == "right") return PointerButton::wheel_right;
  return PointerButton::wheel_down;
}

// The safety rules, checked while the run may not use terminals.
Done check_safety(const DesktopInput& input, const ComputerAction& action) {
  // The person's yes lifts the terminal rules below, but not the web address rule in perform.
  if (input.state.terminal_allowed.load()) return {};
  if (action.kind == ActionKind::OpenApp && names_terminal_program(action.text)) {
    return refuse(std::string(text::kNoTerminalOpen));
  }
  if (action.kind == ActionKind::TypeAt || action.kind == ActionKind::Type) {
    const std::string title = input.desktop.foreground_title();
    if (names_terminal_program(title)) return refuse(fmt::format(text::kNoTypingInTerminal, title));
    // Matched with case, unlike the terminal names: "Run" counts, the "run" in "trunk" does not.
    // In such a dialog only text that names a terminal is refused, so "cmd" is stopped and "calc"
    // is typed.
    const bool run_dialog = title.find("Ejecutar") != std::string::npos || title.find("Run") != std::string::npos;
    if (run_dialog && names_terminal_program(action.text)) return refuse(std::string(text::kNoTerminalFromRun));
  }
  return {};
}

Done check_foreground(const DesktopInput& input, const std::string& expected) {
  const std::string title = input.desktop.foreground_title();
  // Both sides are lower-cased and the title need only contain the name, so "Notas - Editor de
  // texto" passes for "editor de texto". An empty expected name matches whatever is in front.
  if (common::lower_case_unicode(title).find(common::lower_case_unicode(expected)) != std::string::npos) return {};
  return refuse(fmt::format(text::kNotInFront, expected, title));
}

Done type_at(const DesktopInput& input, const ComputerAction& action, int width, int height) {
  move_cursor_smoothly(input, pixel_of(action.point, width, height));
  click_button(input, PointerButton::left);
  // The click gives the field the keyboard focus; the keys that follow need it to have arrived.
  input.clock.sleep_for(kFocusClickPause);
  if (action.clear_before_typing) {
    // Goes to the end, selects back to the beginning and deletes the selection, which empties a
    // field wherever the click put the caret.
    for (const std::string_view combination : {"control+end", "control+shift+home", "delete"}) {
      KAVRO_TRY(press_combination(input, combination));
    }
  }
  type_unicode_text(input, action.text);
  if (action.press_enter) return press_combination(input, "enter");
  return {};
}

Done scroll(const DesktopInput& input, const ComputerAction& action, int width, int height) {
  if (action.has_point) move_cursor_smoothly(input, pixel_of(action.point, width, height));
  const PointerButton wheel = wheel_of(action.text);
  // A scroll is a series of wheel button clicks, one per notch, with a pause after each.
  for (int notch = 0; notch < scroll_notches(action.magnitude); ++notch) {
    click_button(input, wheel);
    input.clock.sleep_for(kNotchPause);
  }
  return {};
}

Done drag(const DesktopInput& input, const ComputerAction& action, int width, int height) {
  move_cursor_smoothly(input, pixel_of(action.point, width, height));
  // The button is held while the pointer glides, so the program under it sees movement and not a
  // jump. The pauses keep the press and the release apart from that movement.
  const std::array<ButtonEvent, 1> down{ButtonEvent{PointerButton::left, true}};
  input.desktop.send_buttons(down);
  input.clock.sleep_for(kDragPause);
  move_cursor_smoothly(input, pixel_of(action.to, width, height));
  input.clock.sleep_for(kDragPause);
  const std::array<ButtonEvent, 1> up{ButtonEvent{PointerButton::left, false}};
  input.desktop.send_buttons(up);
  return {};
}

Done key(const DesktopInput& input, const ComputerAction& action) {
  auto keys = KAVRO_TRY(parse_key_combination(action.text, layout_of(input.desktop)));
  std::vector<KeyEvent> events;
  // Sends one direction only, in the written order. Keys pressed by an action with `down` set stay
  // held until another action releases them.
  for (const KeyCode& code : keys) events.push_back({code, action.down});
  input.desktop.send_keys(events);
  return {};
}

Done open_app(const DesktopInput& input, const ComputerAction& action) {
  // The desktop's launcher answers the Super key, as GNOME and KDE open theirs.
  KAVRO_TRY(press_combination(input, "meta"));
  // The launcher must be open before the name is typed, and its search must have finished before
  // Enter picks the result; shorter pauses could lose letters or start something else.
  input.clock.sleep_for(kLauncherOpenPause);
  type_unicode_text(input, action.text);
  input.clock.sleep_for(kLauncherSearchPause);
  return press_combination(input, "enter");
}

Done perform(const DesktopInput& input, const ComputerAction& action, int width, int height) {
  switch (action.kind) {
    case ActionKind::Click:
      move_cursor_smoothly(input, pixel_of(action.point, width, height));
      // A count of 2 gives two clicks, each followed by 60 ms; a count of 0 only moves the
      // pointer.
      for (int i = 0; i < action.count; ++i) {
        click_button(input, pointer_button(action.button));
        input.clock.sleep_for(kClickPause);
      }
      return {};
    case ActionKind::Button: {
      move_cursor_smoothly(input, pixel_of(action.point, width, height));
      const std::array<ButtonEvent, 1> event{ButtonEvent{PointerButton::left, action.down}};
      input.desktop.send_buttons(event);
      return {};
    }
    case ActionKind::Move:
      move_cursor_smoothly(input, pixel_of(action.point, width, height));
      return {};
    case ActionKind::TypeAt:
      return type_at(input, action, width, height);
    case ActionKind::Keys:
      return press_combination(input, action.text);
    case ActionKind::Key:
      return key(input, action);
    case ActionKind::Scroll:
      return scroll(input, action, width, height);
    case ActionKind::Drag:
      return drag(input, action, width, height);
    case ActionKind::Navigate:
      if (!action.text.starts_with("https://") && !action.text.starts_with("http://")) {
        return refuse(std::string(text::kOnlyWebAddresses));
      }
      input.desktop.open_address(action.text);
      return {};
    case ActionKind::OpenApp:
      return open_app(input, action);
    case ActionKind::WaitFive:
      input.clock.sleep_for(std::chrono::seconds(5));
      return {};
    case ActionKind::Wait:
      input.clock.sleep_for(std::chrono::seconds(action.seconds));
      return {};
    case ActionKind::Screenshot:
      return {};
    case ActionKind::Type:
      type_unicode_text(input, action.text);
      return {};
    case ActionKind::CheckForeground:
      return check_foreground(input, action.text);
  }
  return {};
}

int eased_offset(int from, int to, double eased) {
  // Truncation works towards zero, so both directions move alike: at 0.875, going from 100 to 220
  // gives 205 and from 100 to -20 gives -5. Clamping keeps the final cast within the range of int,
  // and a NaN leaves the pointer at `from`.
  const double offset = std::trunc(static_cast<double>(to - from) * eased);
  if (std::isnan(offset)) return from;
  const double limit = std::numeric_limits<int>::max();
  const double placed = static_cast<double>(from) + std::clamp(offset, -limit, limit);
  return static_cast<int>(std::clamp(placed, -limit, limit));
}

}  // namespace

int scroll_notches(std::uint32_t magnitude) {
  // The cap is applied before the cast, so a huge magnitude still fits an int. 300 gives 2
  // notches, 60 rounds down to 0 and is raised to 1, and 3,000 gives 25, cut to 15.
  const auto notches = static_cast<int>(std::min<std::uint32_t>(magnitude / 120, kMaxNotches));
  return notches < 1 ? 1 : notches;
}

void move_cursor_smoothly(const DesktopInput& input, PixelPoint target) {
  // With an unknown pointer position the start equals the target, and each step places the pointer
  // there.
  const PixelPoint start = input.desktop.pointer_position().value_or(target);
  for (int i = 1; i <= kCursorSteps; ++i) {
    const double t = static_cast<double>(i) / kCursorSteps;
    // Cubic ease-out: fast at first, slow near the target. Step 6 of 12 has t = 0.5 and already
    // covers 1 - 0.125 = 0.875 of the way.
    const double eased = 1.0 - std::pow(1.0 - t, 3);
    input.desktop.place_pointer({eased_offset(start.x, target.x, eased), eased_offset(start.y, target.y, eased)});
    input.clock.sleep_for(kCursorStepPause);
  }
  input.desktop.place_pointer(target);
  input.state.set_last_placed_cursor(target);
}

void send_key_chord(const DesktopInput& input, std::span<const KeyCode> keys) {
  std::vector<KeyEvent> events;
  events.reserve(keys.size() * 2);
  for (const KeyCode& code : keys) events.push_back({code, true});
  // Modifiers come first in a combination, so the reverse order keeps them held until the main key
  // is up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) events.push_back({*it, false});
  input.desktop.send_keys(events);
  input.clock.sleep_for(kChordPause);
}

void type_unicode_text(const DesktopInput& input, std::string_view typed) {
  const std::array<KeyCode, 1> enter{KeyCode{vk::kEnter, 0}};
  bool first = true;
  std::size_t start = 0;
  // Enter is sent before each line but the first: "a\n\nb" types a, Enter, Enter, b, and a
  // trailing newline still presses Enter. Empty text sends nothing.
  while (start <= typed.size()) {
    std::size_t end = typed.find('\n', start);
    if (end == std::string_view::npos) end = typed.size();
    if (!first) send_key_chord(input, enter);
    first = false;
    const std::u32string line = scalars_of(typed.substr(start, end - start));
    std::size_t chunk_start = 0;
    while (chunk_start < line.size()) {
      std::size_t units = 0;
      std::size_t chunk_end = chunk_start;
      while (chunk_end < line.size()) {
        // Characters above 0xFFFF take two UTF-16 units. After 23 letters an emoji would make 25,
        // so it opens the next chunk and is never split. As a character needs at most 2 of the 24
        // units, each chunk takes at least one and the loop advances.
        const std::size_t width = line[chunk_end] > 0xFFFF ? 2 : 1;
        if (units + width > kChunkUnits) break;
        units += width;
        ++chunk_end;
      }
      input.desktop.type_characters(std::u32string_view(line).substr(chunk_start, chunk_end - chunk_start));
      input.clock.sleep_for(kChunkPause);
      chunk_start = chunk_end;
    }
    if (end == typed.size()) break;
    start = end + 1;
  }
}

std::expected<void, std::string> perform_desktop_action(const DesktopInput& input, const ComputerAction& action,
                                                        int width, int height) {
  // Must stay ahead of perform, which sends input without asking about terminals.
  KAVRO_TRY(check_safety(input, action));
  return perform(input, action, width, height);
}

}  // namespace kavro::computer
