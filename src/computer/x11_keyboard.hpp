#pragma once
// Keys and characters on an X display through XTest: virtual-key codes mapped to keysyms, each
// keysym pressed on the key that carries it (with Shift where it sits on the shifted level), and
// keysyms that no key carries placed on spare keycodes of their own, which are emptied again when
// the keyboard is closed.
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kavro::computer {

// The keysym that a virtual-key code stands for; none for a code outside the key-name table.
std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t code);

// The keysym that types `character`.
std::uint32_t keysym_of_character(char32_t character);

class X11Keyboard {
 public:
  explicit X11Keyboard(Display* display);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // Presses or releases the key of `keysym` (a spare key when no key carries it).
  void key(std::uint32_t keysym, bool down);
  // Types the keysym: Shift around the key when the keysym sits on its shifted level.
  void type(std::uint32_t keysym);
  // The unshifted keysym of the key that carries `keysym`, when a key does.
  std::optional<std::uint32_t> base_keysym(std::uint32_t keysym);

 private:
  struct Place {
    ::KeyCode keycode = 0;
    bool shifted = false;
  };
  void load_mapping();
  std::optional<Place> find(std::uint32_t keysym) const;
  Place place(std::uint32_t keysym);

  Display* display_;
  int min_keycode_ = 0;
  int max_keycode_ = 0;
  int per_keycode_ = 0;
  std::vector<KeySym> mapping_;
  std::vector<::KeyCode> spares_;                  // keycodes with no keysym when the keyboard opened
  std::size_t next_spare_ = 0;                   // the spare that the next new keysym takes
  std::map<std::uint32_t, ::KeyCode> on_spares_;   // keysyms placed on spares
};

}  // namespace kavro::computer
