#pragma once
// A desktop for tests of what is asked of it: a plain screen of a fixed size, a pointer that
// stays where it is placed, and every input written down as a line of text.
#include <functional>
#include <string>
#include <vector>

#include "computer/desktop.hpp"

namespace kavro::computer {

// A 200 × 100 screen that records input as text lines.
class RecordingDesktop final : public Desktop {
 public:
  std::expected<ScreenCapture, std::string> capture_screen() override {
    ++captures;
    if (fail_capture) return std::unexpected(std::string("No pude leer la pantalla"));
    return ScreenCapture{std::string(static_cast<std::size_t>(width) * height * 3, '\x40'), width, height};
  }
  std::optional<PixelPoint> pointer_position() override { return pointer; }
  void place_pointer(PixelPoint point) override { pointer = point; }
  void send_buttons(std::span<const ButtonEvent> events) override {
    for (const ButtonEvent& event : events) {
      input.push_back("button " + std::to_string(static_cast<int>(event.button)) + (event.down ? " down" : " up") +
                      " at " + std::to_string(pointer.x) + "," + std::to_string(pointer.y));
    }
    if (after_buttons) after_buttons(*this);
  }
  void send_keys(std::span<const KeyEvent> events) override {
    for (const KeyEvent& event : events) {
      input.push_back("key " + std::to_string(event.key.code) + (event.down ? " down" : " up"));
    }
  }
  void type_characters(std::u32string_view characters) override {
    std::string line = "type ";
    for (char32_t c : characters) line += static_cast<char>(c < 0x80 ? c : '?');
    input.push_back(line);
  }
  std::string foreground_title() override { return title; }
  std::optional<std::uint32_t> character_keysym(char32_t character) override { return character; }
  void open_address(const std::string& address) override { input.push_back("open " + address); }

  PixelPoint pointer{0, 0};
  std::vector<std::string> input;
  std::string title = "Sin título - Editor de texto";
  int captures = 0;
  bool fail_capture = false;
  std::uint32_t width = 200;
  std::uint32_t height = 100;
  std::function<void(RecordingDesktop&)> after_buttons;
};

}  // namespace kavro::computer
