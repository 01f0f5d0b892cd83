/*
 * Runs a private Xvfb server for a test and works its screen from outside the tested program: it
 * looks windows up, sends them keys, clicks and close requests, and reads pixels back. Apart from
 * the server's start and stop, each operation opens its own X connection through `DisplayHandle`
 * and closes it on return, so only the display name and `WindowInfo` values pass from one call to
 * the next. Such a value is a snapshot: after a move or a resize the window has to be looked up
 * again. Pictures are read from the root window by `screen_area`, so they show what the screen
 * shows, other windows on top included.
 */
#include "e2e/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <functional>
#include <vector>

extern char** environ;

namespace kavro::testing {

// The server picks a free display number itself and writes it to descriptor 3, which is the pipe's
// write end, so servers running side by side do not clash. On failure the constructor does not
// throw: `display_` stays empty, and the caller has to check for that.
XvfbServer::XvfbServer(std::string screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset", nullptr};
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this process's copy of the write end closed, a server that dies early ends the pipe, and
  // the read below returns at once instead of waiting out the timeout.
  close(fds[1]);
  if (spawned != 0) {
    // A value that is not positive keeps the destructor from signalling a process that was never
    // started.
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd poller{fds[0], POLLIN, 0};
  // The ten seconds apply to each byte, not to the whole wait. The newline ends the number: the
  // bytes "99" and a newline give the display ":99".
  while (poll(&poller, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

// Waiting after the signal reaps the child, so no zombie is left and the server is gone when the
// destructor returns. This also covers a server that started but never reported its number.
XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

namespace {

// Windows come and go while a test looks at them: an error about a vanished window is ignored
// instead of ending the test program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// One connection for the length of a scope. `display` is null when the server cannot be reached,
// so users test it before any X call. The error handler belongs to the whole process and stays
// installed after the handle is gone.
struct DisplayHandle {
  explicit DisplayHandle(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    XSetErrorHandler(ignore_x_error);
  }
  ~DisplayHandle() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Display* display;
};

}  // namespace

// Walks the window tree depth first from the root and stops at the first window whose name equals
// `title` exactly, a parent before its children. An unmapped window matches too, with `mapped`
// false, so a caller who needs it visible has to check.
std::optional<WindowInfo> find_window(const std::string& display_name, const std::string& title) {
  DisplayHandle handle(display_name);
  Display* display = handle.display;
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  std::optional<WindowInfo> found;
  std::function<void(Window)> visit = [&](Window window) {
    if (found) return;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      XWindowAttributes attributes{};
      if (title == name && XGetWindowAttributes(display, window, &attributes)) {
        int x = 0;
        int y = 0;
        Window child;
        // The attributes' position is relative to the parent, which may be a window manager's
        // frame. Translating the window's own origin gives screen coordinates: borders aside, a
        // window at (10, 20) in a frame at (100, 50) comes out at (110, 70).
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        found = WindowInfo{window, x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
      }
      XFree(name);
    }
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) visit(children[i]);
      if (children != nullptr) XFree(children);
    }
  };
  visit(root);
  return found;
}

// Asks the window to close with the message a window manager sends for its close button, so the
// program runs its own closing steps. True means that the message was sent, not that the window
// has closed.
bool close_window(const std::string& display_name, const WindowInfo& window) {
  DisplayHandle handle(display_name);
  Display* display = handle.display;
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window.id, False, NoEventMask, &event);
  XSync(display, False);
  return sent != 0;
}

// Moving to the screen's corner leaves the most room for the new size. Sizes of zero or less are
// refused before the cast to unsigned would turn a negative one into a huge one. `window` keeps
// its old numbers.
bool resize_window(const std::string& display_name, const WindowInfo& window, int width, int height) {
  DisplayHandle handle(display_name);
  if (handle.display == nullptr || width <= 0 || height <= 0) return false;
  XMoveResizeWindow(handle.display, window.id, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(handle.display, False);
  return true;
}

// Keys are given by X keysym names, such as "Return" or "Control_L". Key codes carry no shift
// state, so a shifted character needs its Shift key in `held`.
bool press_key(const std::string& display_name, const WindowInfo& window, const std::string& key, const std::vector<std::string>& held) {
  DisplayHandle handle(display_name);
  Display* display = handle.display;
  if (display == nullptr) return false;
  const auto code = [&](const std::string& name) -> KeyCode {
    const KeySym symbol = XStringToKeysym(name.c_str());
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  };
  std::vector<KeyCode> modifiers;
  for (const std::string& name : held) modifiers.push_back(code(name));
  const KeyCode pressed = code(key);
  // All names are resolved before anything is pressed, so an unknown one fails without leaving a
  // modifier down.
  if (pressed == 0 || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end()) return false;
  // Simulated keys go to whichever window has the focus, not to a given window, so the focus is
  // set first. X grants it only to a viewable window.
  XSetInputFocus(display, window.id, RevertToParent, CurrentTime);
  for (KeyCode modifier : modifiers) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
  XTestFakeKeyEvent(display, pressed, True, CurrentTime);
  XTestFakeKeyEvent(display, pressed, False, CurrentTime);
  // Released in reverse order: with Control and Shift held, Shift goes up first, then Control.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return true;
}

// A selection such as "CLIPBOARD" has an owner while some client offers its content. False can
// also mean that the display did not open.
bool selection_owned(const std::string& display_name, const std::string& selection) {
  DisplayHandle handle(display_name);
  if (handle.display == nullptr) return false;
  return XGetSelectionOwner(handle.display, XInternAtom(handle.display, selection.c_str(), False)) != None;
}

bool move_pointer(const std::string& display_name, int x, int y) {
  DisplayHandle handle(display_name);
  if (handle.display == nullptr) return false;
  XTestFakeMotionEvent(handle.display, DefaultScreen(handle.display), x, y, CurrentTime);
  XSync(handle.display, False);
  return true;
}

namespace {

// The pointer moved to (x, y), then `button` pressed and released there `count` times, each press
// `gap` after the click before it.
bool clicks_of(const std::string& display_name, int x, int y, PointerButton button, int count, std::chrono::milliseconds gap) {
  DisplayHandle handle(display_name);
  Display* display = handle.display;
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSync(display, False);
  // The toolkit sees the pointer arrive before the press, as it does when a hand moves it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto number = static_cast<unsigned>(button);
  for (int click = 0; click < count; ++click) {
    // The server itself waits `gap` before the next press: the clicks keep their rhythm however
    // late this process runs.
    XTestFakeButtonEvent(display, number, True, click == 0 ? CurrentTime : static_cast<unsigned long>(gap.count()));
    XTestFakeButtonEvent(display, number, False, CurrentTime);
  }
  // The server holds back this connection's later requests during the gaps, so this returns after
  // the last click: three clicks 100 ms apart take about 200 ms.
  XSync(display, False);
  return true;
}

}  // namespace

bool click_at(const std::string& display_name, int x, int y, PointerButton button) {
  return clicks_of(display_name, x, y, button, 1, std::chrono::milliseconds(0));
}

bool clicks_at(const std::string& display_name, int x, int y, int count, std::chrono::milliseconds gap) {
  return clicks_of(display_name, x, y, PointerButton::Primary, count, gap);
}

// Looks only at the root's direct children, where menus that bypass the window manager sit; a
// window inside a frame is not found. Being children of the root, their attributes already hold
// screen positions.
std::vector<WindowInfo> shown_windows_typed(const std::string& display_name, const std::vector<std::string>& type_names) {
  DisplayHandle handle(display_name);
  Display* display = handle.display;
  std::vector<WindowInfo> shown;
  if (display == nullptr) return shown;
  const Atom type_property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  std::vector<Atom> wanted;
  for (const std::string& name : type_names) wanted.push_back(XInternAtom(display, name.c_str(), False));
  const auto is_wanted = [&](Window window) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The type property is a list, in order of preference, of which up to 16 entries are read. A
    // window without the property yields null data and does not match.
    if (XGetWindowProperty(display, window, type_property, 0, 16, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) != Success || data == nullptr) {
      return false;
    }
    const auto* types = reinterpret_cast<const Atom*>(data);
    // Xlib hands over 32-bit items as an array of longs, the size of an `Atom`, which makes the
    // cast valid; any other format counts as an empty list.
    const bool found = std::any_of(types, types + (format == 32 ? count : 0),
                                   [&](Atom type) { return std::ranges::find(wanted, type) != wanted.end(); });
    XFree(data);
    return found;
  };
  Window root_return;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return shown;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A window that vanished since the query fails here and is skipped; the rest are still
    // examined.
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (is_wanted(children[i])) {
      shown.push_back(WindowInfo{children[i], attributes.x, attributes.y, attributes.width, attributes.height, true});
    }
  }
  if (children != nullptr) XFree(children);
  return shown;
}

std::vector<WindowInfo> shown_popup_menus(const std::string& display_name) {
  return shown_windows_typed(display_name, {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"});
}

// The area must lie wholly on the screen, since the server refuses to read beyond it: on a screen
// 1600 wide, a width of 1000 is accepted at x 600 and refused at x 601. Pixels are stored row by
// row from the top left.
std::optional<ScreenArea> screen_area(const std::string& display_name, int x, int y, int width, int height) {
  DisplayHandle handle(display_name);
  if (handle.display == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0) return std::nullopt;
  Screen* screen = DefaultScreenOfDisplay(handle.display);
  if (x + width > WidthOfScreen(screen) || y + height > HeightOfScreen(screen)) return std::nullopt;
  XImage* image = XGetImage(handle.display, DefaultRootWindow(handle.display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  ScreenArea area{width, height, {}};
  area.rgb.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // Gives 0xRRGGBB, provided the screen keeps red, green and blue in those same bytes, as the
      // usual 24-bit visual does.
      area.rgb.push_back((((pixel & image->red_mask) >> 16) << 16) | (((pixel & image->green_mask) >> 8) << 8) |
                         (pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return area;
}

std::optional<unsigned long> screen_pixel(const std::string& display_name, int x, int y) {
  auto area = screen_area(display_name, x, y, 1, 1);
  if (!area) return std::nullopt;
  return area->at(0, 0);
}

bool save_window_png(const std::string& display_name, const WindowInfo& window, const std::filesystem::path& file) {
  auto area = screen_area(display_name, window.x, window.y, window.width, window.height);
  if (!area) return false;
  std::vector<unsigned char> rgb;
  rgb.reserve(area->rgb.size() * 3);
  for (const unsigned long colour : area->rgb) {
    // The cast keeps the low byte, so 0x123456 becomes 0x12, 0x34 and 0x56.
    rgb.push_back(static_cast<unsigned char>(colour >> 16));
    rgb.push_back(static_cast<unsigned char>(colour >> 8));
    rgb.push_back(static_cast<unsigned char>(colour));
  }
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back here with a nonzero value. The jump runs no destructors, so objects
  // that need one, like `rgb`, have to be created above this line.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(window.width), static_cast<png_uint_32>(window.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, three bytes a pixel: at width 1280, row 2 starts at byte
  // 7680.
  for (int y = 0; y < window.height; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y) * window.width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return true;
}

// The window's place is read before the pause, so it must not move or change size meanwhile.
bool save_screenshot(const std::string& display, const std::filesystem::path& file) {
  auto window = find_window(display, "KAVRO");
  if (!window) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the last frames reach the screen
  std::error_code error;
  // The error is not examined: if the folder is missing, opening the file fails and the result is
  // false.
  std::filesystem::create_directories(file.parent_path(), error);
  return save_window_png(display, *window, file);
}

}  // namespace kavro::testing
