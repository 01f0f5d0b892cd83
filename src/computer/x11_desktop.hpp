#pragma once
// The desktop of the X display the program runs on: screenshots of the root window through
// XGetImage, input through XTest, the pointer through XQueryPointer, the title of the active
// window (_NET_ACTIVE_WINDOW, else the focus window) and web addresses through xdg-open.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "computer/desktop.hpp"

namespace kavro::computer {

inline constexpr std::chrono::milliseconds kBarGoneLimit{5'000};

struct X11DesktopOptions {
  std::string display;  // empty: $DISPLAY
  // Hides (true) or shows again (false) the program's control bar, so that screenshots never
  // show it; returns once the display has done it. Absent when there is no bar.
  std::function<void(bool hidden)> hide_bar;
  // The bar's window title: a screenshot waits until no window of that title, nor the window
  // manager's frame around it, is on the screen any more (at most kBarGoneLimit).
  std::string bar_title;
  // Once set, a screenshot no longer waits for the bar (the application ends); may be null.
  std::shared_ptr<const std::atomic<bool>> stop;
  // The environment that xdg-open runs with.
  std::vector<std::string> environment;
};

// The options of the display named `display` (empty: $DISPLAY), with no bar and no environment.
X11DesktopOptions x11_display(std::string display);

// Never fails: without a display every capture answers "No pude ver la pantalla" and input goes
// nowhere.
std::unique_ptr<Desktop> open_x11_desktop(X11DesktopOptions options);

}  // namespace kavro::computer
