#pragma once
// An Xvfb server started by a test on a free display, and screenshots of its windows.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {

class XvfbServer {
 public:
  // Starts Xvfb with -displayfd and one screen of `screen` (width x height x depth); display() is
  // empty when it could not start.
  explicit XvfbServer(std::string screen = "1600x1000x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct WindowInfo {
  unsigned long id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool mapped = false;
};

// The top-level window named `title` (WM_NAME), if any.
std::optional<WindowInfo> find_window(const std::string& display, const std::string& title);

// Asks the window to close as a window manager does when the person clicks its close button: a
// WM_DELETE_WINDOW message of the WM_PROTOCOLS kind. False when the display cannot be reached.
bool close_window(const std::string& display, const WindowInfo& window);

// Moves the window to the screen's top left corner and gives it `width` x `height`, as a person
// does who resizes it; false when the display cannot be reached. The page sees the new size once
// the toolkit has handled the change: wait for it in the page (`innerWidth`).
bool resize_window(const std::string& display, const WindowInfo& window, int width, int height);

// A rectangle of the screen as drawn: `rgb` holds width x height colours (0xRRGGBB), row by row.
struct ScreenArea {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> rgb;
  unsigned long at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The screen's colours in the rectangle at (x, y); none when the display cannot be read or the
// rectangle leaves the screen.
std::optional<ScreenArea> screen_area(const std::string& display, int x, int y, int width, int height);

// The colour (0xRRGGBB) of the screen at (x, y); none when the display cannot be read.
std::optional<unsigned long> screen_pixel(const std::string& display, int x, int y);

// A key pressed and released as a person types it (XTest), with the keys of `held` (keysym names
// such as "Shift_L") held down around it; `key` is a keysym name ("Down", "Tab", "Escape"). The
// keyboard's focus is given to the window first, as a window manager gives it to the window a person
// works in. False when the display cannot be reached or a name is not a key of its keyboard.
bool press_key(const std::string& display, const WindowInfo& window, const std::string& key, const std::vector<std::string>& held = {});

// The pointer moved to (x, y) of the screen (XTest), as a hand moves it; false when the display
// cannot be reached.
bool move_pointer(const std::string& display, int x, int y);

// The pointer's buttons by their X numbers.
enum class PointerButton { Primary = 1, Secondary = 3 };

// The pointer moved to (x, y) of the screen and `button` pressed and released there (XTest), as a
// person clicks (a right click with the secondary button); false when the display cannot be reached.
bool click_at(const std::string& display, int x, int y, PointerButton button = PointerButton::Primary);

// The pointer moved to (x, y) and its first button clicked `count` times there, each press `gap`
// after the click before it, as the X server times it (a double click within the toolkit's
// double-click time gives the second click a click count of 2); false when the display cannot
// be reached.
bool clicks_at(const std::string& display, int x, int y, int count, std::chrono::milliseconds gap);

// The windows that toolkits show over the screen with one of the window types `types` (names such
// as "_NET_WM_WINDOW_TYPE_TOOLTIP", a tooltip, or "_NET_WM_WINDOW_TYPE_COMBO", the open list of a
// choice) and that are mapped now.
std::vector<WindowInfo> shown_windows_typed(const std::string& display, const std::vector<std::string>& types);

// The menus that toolkits pop up over the screen (windows typed as a popup or drop-down menu) and
// that are mapped now.
std::vector<WindowInfo> shown_popup_menus(const std::string& display);

// Whether a program owns the selection named `selection` ("CLIPBOARD", "PRIMARY") now.
bool selection_owned(const std::string& display, const std::string& selection);

// Writes a PNG of the window's area of the screen; false when it cannot.
bool save_window_png(const std::string& display, const WindowInfo& window, const std::filesystem::path& file);

// Saves the program's main window (titled "KAVRO") as a PNG at `file`, creating its folder, once
// the window's last frames have reached the screen. False when there is no such window or the
// file cannot be written.
bool save_screenshot(const std::string& display, const std::filesystem::path& file);

}  // namespace kavro::testing
