#pragma once
// One action performed on the desktop, at the pace the receiving programs need, after the safety
// rules of a run: no terminal opened or typed into unless the person allowed it for this run,
// and only web addresses opened.
#include <expected>
#include <string>
#include <string_view>

#include "common/wait_clock.hpp"
#include "computer/computer_action.hpp"
#include "computer/desktop.hpp"
#include "computer/run_state.hpp"

namespace kavro::computer {

// What performing an action uses: the desktop, the run state (the terminal-allowed flag is read,
// the last placed pointer position written) and the clock of the pauses.
struct DesktopInput {
  Desktop& desktop;
  ComputerRunState& state;
  common::WaitClock& clock;
};

// Performs `action` on a screen of `width` × `height` pixels (grid positions are mapped onto it).
// Every refusal is returned before any input of the action is sent.
std::expected<void, std::string> perform_desktop_action(const DesktopInput& input, const ComputerAction& action,
                                                        int width, int height);

// The wheel notches of a scroll of `magnitude`: magnitude ÷ 120, at least 1 and at most 15.
int scroll_notches(std::uint32_t magnitude);

// Moves the pointer to `target` in 12 eased steps of 9 ms and records it as the last placed
// position.
void move_cursor_smoothly(const DesktopInput& input, PixelPoint target);

// Presses the keys in order and releases them in reverse, all in one send; then 40 ms.
void send_key_chord(const DesktopInput& input, std::span<const KeyCode> keys);

// Types `typed`: Enter between lines, each line in chunks of at most 24 UTF-16 units 12 ms apart.
void type_unicode_text(const DesktopInput& input, std::string_view typed);

}  // namespace kavro::computer
