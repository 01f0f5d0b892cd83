#pragma once
// The desktop that a computer-use run sees and drives: screenshots, the pointer, mouse buttons
// and wheel, keys, typed characters, the title of the window in front and the opening of web
// addresses. x11_desktop.hpp gives the X11 one; every call runs on the run's own thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "computer/key_names.hpp"
#include "computer/run_state.hpp"
#include "computer/screen_capture.hpp"

namespace kavro::computer {

// Mouse buttons as the pointer device numbers them: 4 and 5 turn the wheel up and down, 6 and 7
// sideways to the left and the right.
enum class PointerButton : std::uint8_t {
  left = 1,
  middle = 2,
  right = 3,
  wheel_up = 4,
  wheel_down = 5,
  wheel_left = 6,
  wheel_right = 7,
};

struct ButtonEvent {
  PointerButton button = PointerButton::left;
  bool down = false;
};

struct KeyEvent {
  KeyCode key;
  bool down = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The whole primary screen: "No pude ver la pantalla" without a screen, "No pude leer la
  // pantalla" when its pixels cannot be read.
  virtual std::expected<ScreenCapture, std::string> capture_screen() = 0;
  virtual std::optional<PixelPoint> pointer_position() = 0;
  virtual void place_pointer(PixelPoint point) = 0;
  // Sent together, in order, where the pointer is.
  virtual void send_buttons(std::span<const ButtonEvent> events) = 0;
  // Sent together, in order.
  virtual void send_keys(std::span<const KeyEvent> events) = 0;
  // Types the characters where the keyboard focus is, whatever the keyboard layout.
  virtual void type_characters(std::u32string_view characters) = 0;
  // The title of the window in front; empty when there is none.
  virtual std::string foreground_title() = 0;
  // The keysym of the key that types `character` in the current layout.
  virtual std::optional<std::uint32_t> character_keysym(char32_t character) = 0;
  // Hands a web address to the person's default browser.
  virtual void open_address(const std::string& address) = 0;
};

}  // namespace kavro::computer
