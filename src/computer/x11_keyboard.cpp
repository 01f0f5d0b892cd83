/*
 * Turns virtual-key codes and characters into keysyms and plays them on the X server as XTest key
 * events. The constructor takes one snapshot of the server's keyboard mapping and collects the
 * keycodes that carry nothing. Key and type both resolve a keysym through place, which asks find
 * first and otherwise binds the keysym to one of those spare keycodes. The snapshot is not
 * reloaded after such a change, so on_spares_ is the record of what was added and of what the
 * destructor must empty. The events are only queued here; a later flush or round trip on the
 * display sends them.
 */
#include "computer/x11_keyboard.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

#include "computer/key_names.hpp"

namespace kavro::computer {
namespace {

// The size must match the rows: a larger one would leave zeroed pairs at the end, and code 0 would
// then match one of them.
constexpr std::array<std::pair<std::uint16_t, KeySym>, 20> kNamedKeys{{
    {vk::kBackspace, XK_BackSpace}, {vk::kTab, XK_Tab},       {vk::kEnter, XK_Return},    {vk::kShift, XK_Shift_L},
    {vk::kControl, XK_Control_L},   {vk::kAlt, XK_Alt_L},     {vk::kEscape, XK_Escape},   {vk::kSpace, XK_space},
    {vk::kPageUp, XK_Prior},        {vk::kPageDown, XK_Next}, {vk::kEnd, XK_End},         {vk::kHome, XK_Home},
    {vk::kLeft, XK_Left},           {vk::kUp, XK_Up},         {vk::kRight, XK_Right},     {vk::kDown, XK_Down},
    {vk::kPrintScreen, XK_Print},   {vk::kInsert, XK_Insert}, {vk::kDelete, XK_Delete},   {vk::kMeta, XK_Super_L},
}};

}  // namespace

std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t code) {
  for (const auto& [named, keysym] : kNamedKeys) {
    if (named == code) return static_cast<std::uint32_t>(keysym);
  }
  if (code >= vk::kF1 && code <= vk::kF24) return static_cast<std::uint32_t>(XK_F1 + (code - vk::kF1));
  // Letters give the lowercase keysym, so 'C' becomes XK_a + 2 = XK_c and Shift stays a separate
  // key.
  if (code >= 'A' && code <= 'Z') return static_cast<std::uint32_t>(XK_a + (code - 'A'));
  if (code >= '0' && code <= '9') return static_cast<std::uint32_t>(XK_0 + (code - '0'));
  return std::nullopt;
}

std::uint32_t keysym_of_character(char32_t character) {
  // Tab lies outside the printable ranges below and would otherwise become 0x01000009.
  if (character == U'\t') return XK_Tab;
  // Latin-1's printable characters are their own keysyms; every other one has its Unicode keysym.
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
  // For example, the euro sign U+20AC becomes 0x010020AC.
  return 0x01000000u | static_cast<std::uint32_t>(character);
}

X11Keyboard::X11Keyboard(Display* display) : display_(display) {
  if (display_ == nullptr) return;
  XDisplayKeycodes(display_, &min_keycode_, &max_keycode_);
  load_mapping();
  // Without this return the level loop would have nothing to inspect, and every keycode would
  // count as a spare.
  if (per_keycode_ == 0) return;
  for (int keycode = min_keycode_; keycode <= max_keycode_; ++keycode) {
    bool empty = true;
    for (int level = 0; level < per_keycode_; ++level) {
      // Rows are stored one after another: with a lowest keycode of 8 and 7 keysyms per keycode,
      // keycode 10 at level 1 is entry (10 - 8) * 7 + 1 = 15.
      if (mapping_[static_cast<std::size_t>((keycode - min_keycode_) * per_keycode_ + level)] != NoSymbol) empty = false;
    }
    if (empty) spares_.push_back(static_cast<::KeyCode>(keycode));
  }
}

X11Keyboard::~X11Keyboard() {
  if (display_ == nullptr) return;
  for (const auto& [keysym, keycode] : on_spares_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, keycode, 2, none, 1);
  }
  XSync(display_, False);
}

void X11Keyboard::load_mapping() {
  const int count = max_keycode_ - min_keycode_ + 1;
  KeySym* symbols = XGetKeyboardMapping(display_, static_cast<::KeyCode>(min_keycode_), count, &per_keycode_);
  mapping_.clear();
  if (symbols == nullptr) {
    per_keycode_ = 0;
    return;
  }
  mapping_.assign(symbols, symbols + static_cast<std::size_t>(count) * per_keycode_);
  XFree(symbols);
}

std::optional<X11Keyboard::Place> X11Keyboard::find(std::uint32_t keysym) const {
  if (per_keycode_ == 0) return std::nullopt;
  // Spares are looked up apart because mapping_ still shows them as empty.
  if (auto spare = on_spares_.find(keysym); spare != on_spares_.end()) return Place{spare->second, false};
  // The level is the outer loop, so an unshifted position on any key wins over a shifted one.
  // Higher levels are left out because type can add only Shift.
  for (int level = 0; level < std::min(per_keycode_, 2); ++level) {
    for (int keycode = min_keycode_; keycode <= max_keycode_; ++keycode) {
      if (mapping_[static_cast<std::size_t>((keycode - min_keycode_) * per_keycode_ + level)] == keysym) {
        return Place{static_cast<::KeyCode>(keycode), level == 1};
      }
    }
  }
  return std::nullopt;
}

X11Keyboard::Place X11Keyboard::place(std::uint32_t keysym) {
  if (auto found = find(keysym)) return *found;
  // Keycode 0 tells key and type that there is nothing to press.
  if (spares_.empty()) return Place{0, false};
  // Spares are taken in turn, so a keysym placed a moment ago keeps its key while the programs
  // that receive it read the new mapping.
  const ::KeyCode keycode = spares_[next_spare_];
  next_spare_ = (next_spare_ + 1) % spares_.size();
  // The spare's former keysym must be forgotten, or find would go on returning a key that now
  // carries another symbol.
  std::erase_if(on_spares_, [keycode](const auto& entry) { return entry.second == keycode; });
  // The same keysym on both levels makes the key give it with or without Shift.
  KeySym symbols[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, keycode, 2, symbols, 1);
  XSync(display_, False);
  on_spares_[keysym] = keycode;
  return Place{keycode, false};
}

void X11Keyboard::key(std::uint32_t keysym, bool down) {
  if (display_ == nullptr) return;
  const Place at = place(keysym);
  if (at.keycode == 0) return;
  XTestFakeKeyEvent(display_, at.keycode, down ? True : False, CurrentTime);
}

void X11Keyboard::type(std::uint32_t keysym) {
  if (display_ == nullptr) return;
  const Place at = place(keysym);
  if (at.keycode == 0) return;
  const ::KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  if (at.shifted && shift != 0) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XTestFakeKeyEvent(display_, at.keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, at.keycode, False, CurrentTime);
  if (at.shifted && shift != 0) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
}

std::optional<std::uint32_t> X11Keyboard::base_keysym(std::uint32_t keysym) {
  if (display_ == nullptr || per_keycode_ == 0) return std::nullopt;
  for (int level = 0; level < std::min(per_keycode_, 2); ++level) {
    for (int keycode = min_keycode_; keycode <= max_keycode_; ++keycode) {
      const std::size_t row = static_cast<std::size_t>((keycode - min_keycode_) * per_keycode_);
      // Answers with level 0 of the same row: XK_A found on the shifted level of the A key gives
      // XK_a. Keysyms placed on spares are not found here.
      if (mapping_[row + static_cast<std::size_t>(level)] == keysym) return static_cast<std::uint32_t>(mapping_[row]);
    }
  }
  return std::nullopt;
}

}  // namespace kavro::computer
