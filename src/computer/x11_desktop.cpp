/*
 * Drives one X display for a run: it reads the screen, the pointer and the foreground title, and
 * sends pointer, button and key input through XTest. A single connection, opened at construction,
 * serves the queries and the keyboard helper. Public methods that use the display directly check
 * it for null first, so a failed open gives an error, an empty result or no action. Input methods
 * end with XSync, so the server has processed the events before the caller goes on. Windows can
 * vanish between two requests; X11Connection counts the resulting errors instead of letting them
 * end the process.
 */
#include "computer/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <thread>

#include "common/utf8.hpp"
#include "computer/computer_texts.hpp"
#include "computer/text_scalars.hpp"
#include "computer/x11_connection.hpp"
#include "computer/x11_keyboard.hpp"
#include "platform/desktop_open/desktop_open.hpp"

namespace kavro::computer {
namespace {

constexpr std::size_t kTitleLimit = 511;  // characters of a window title that are read

// Position of the lowest set bit of a colour mask, 5 for 0x07E0. The test for zero ends the loop
// when the mask is empty.
int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Extracts one colour and stretches it to 0–255. For the green mask 0x07E0 the largest value is
// 63, so 63 becomes 255 and 32 becomes 129. Wider channels shrink by the same formula, and an
// empty mask gives 0 rather than a division by zero.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned long value = (pixel & mask) >> shift_of(mask);
  const unsigned long top = mask >> shift_of(mask);
  return static_cast<unsigned char>(top == 255 ? value : value * 255 / top);
}

std::string image_rgb(XImage* image, std::uint32_t width, std::uint32_t height) {
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  // In this common layout the bytes in memory are blue, green, red and one unused, so rows can be
  // read directly instead of calling XGetPixel for each pixel. Every condition matters: another
  // byte order or mask would swap colours.
  const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                    image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (std::uint32_t y = 0; y < height; ++y) {
    char* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    if (bgrx) {
      // Rows are stepped by bytes_per_line because the image may pad them, whereas the output has
      // no padding.
      const auto* row = reinterpret_cast<const unsigned char*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
      for (std::uint32_t x = 0; x < width; ++x) {
        out[x * 3] = static_cast<char>(row[x * 4 + 2]);
        out[x * 3 + 1] = static_cast<char>(row[x * 4 + 1]);
        out[x * 3 + 2] = static_cast<char>(row[x * 4]);
      }
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      out[x * 3] = static_cast<char>(channel(pixel, image->red_mask));
      out[x * 3 + 1] = static_cast<char>(channel(pixel, image->green_mask));
      out[x * 3 + 2] = static_cast<char>(channel(pixel, image->blue_mask));
    }
  }
  return rgb;
}

class X11Desktop final : public Desktop {
 public:
  // The members are initialised in declaration order, so the display name is read from options_,
  // as the parameter has already been moved from.
  explicit X11Desktop(X11DesktopOptions options)
      : options_(std::move(options)), connection_(options_.display), keyboard_(connection_.display()) {}

  std::expected<ScreenCapture, std::string> capture_screen() override {
    Display* display = connection_.display();
    if (display == nullptr) return std::unexpected(std::string(text::kCannotSeeScreen));
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    if (width < 1 || height < 1) return std::unexpected(std::string(text::kCannotSeeScreen));
    // The bar must be off the screen before the picture is taken, or it would appear in it.
    if (options_.hide_bar) {
      options_.hide_bar(true);
      wait_until_bar_gone();
    }
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // Restored before the null check, so the bar also comes back when XGetImage fails.
    if (options_.hide_bar) options_.hide_bar(false);
    if (image == nullptr) return std::unexpected(std::string(text::kCannotReadScreen));
    ScreenCapture capture{image_rgb(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    XDestroyImage(image);
    return capture;
  }

  std::optional<PixelPoint> pointer_position() override {
    Display* display = connection_.display();
    if (display == nullptr) return std::nullopt;
    Window root = 0;
    Window child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    // XQueryPointer returns False when the pointer is on another screen than this root window. The
    // root coordinates are used because place_pointer takes the same ones.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask)) {
      return std::nullopt;
    }
    return PixelPoint{root_x, root_y};
  }

  void place_pointer(PixelPoint point) override {
    Display* display = connection_.display();
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, DefaultScreen(display), point.x, point.y, CurrentTime);
    XSync(display, False);
  }

  void send_buttons(std::span<const ButtonEvent> events) override {
    Display* display = connection_.display();
    if (display == nullptr) return;
    for (const ButtonEvent& event : events) {
      // The enumerator's numeric value goes out as the X button number, so the enum behind
      // event.button has to follow X numbering. The click lands wherever the pointer is, so it has
      // to be placed beforehand.
      XTestFakeButtonEvent(display, static_cast<unsigned>(event.button), event.down ? True : False, CurrentTime);
    }
    XSync(display, False);
  }

  void send_keys(std::span<const KeyEvent> events) override {
    Display* display = connection_.display();
    if (display == nullptr) return;
    for (const KeyEvent& event : events) {
      // Code 0 marks a key that carries its own keysym; other codes are translated. A key without
      // a keysym is skipped and the remaining events are still sent.
      const std::optional<std::uint32_t> keysym =
          event.key.code != 0 ? keysym_of_virtual_key(event.key.code) : std::optional(event.key.keysym);
      if (keysym && *keysym != 0) keyboard_.key(*keysym, event.down);
    }
    XSync(display, False);
  }

  void type_characters(std::u32string_view characters) override {
    Display* display = connection_.display();
    if (display == nullptr) return;
    for (const char32_t character : characters) keyboard_.type(keysym_of_character(character));
    XSync(display, False);
  }

  std::string foreground_title() override {
    Display* display = connection_.display();
    if (display == nullptr) return {};
    std::string title;
    // The window manager's _NET_ACTIVE_WINDOW is asked first; the input focus is the fallback when
    // that property is missing or its window has no name.
    if (const Window active = active_window(); active != 0) title = window_name(active);
    if (title.empty()) title = focus_window_name();
    (void)connection_.sync_clean();
    return cut_title(title);
  }

  std::optional<std::uint32_t> character_keysym(char32_t character) override {
    return keyboard_.base_keysym(keysym_of_character(character));
  }

  void open_address(const std::string& address) override {
    (void)platform::open_with_desktop(address, options_.environment);
  }

 private:
  // Whether a window titled as the bar, or the frame the window manager keeps around it, is
  // still viewable.
  bool bar_on_screen() {
    Display* display = connection_.display();
    const Window root = DefaultRootWindow(display);
    bool shown = false;
    std::function<void(Window, Window, int)> visit = [&](Window window, Window parent, int depth) {
      if (shown) return;
      if (window_name(window) == options_.bar_title) {
        XWindowAttributes attributes{};
        // IsViewable requires the window and all its ancestors to be mapped. The parent is tested
        // separately below, since a frame can stay visible after the window inside it was
        // unmapped.
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) shown = true;
        XWindowAttributes frame{};
        if (parent != root && XGetWindowAttributes(display, parent, &frame) && frame.map_state == IsViewable) shown = true;
        return;
      }
      if (depth == 0) return;
      Window found_root = 0;
      Window found_parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, window, &found_root, &found_parent, &children, &count)) return;
      for (unsigned i = 0; i < count; ++i) visit(children[i], window, depth - 1);
      if (children != nullptr) XFree(children);
    };
    // Depth 2 covers the root's children and grandchildren, enough to find a window directly under
    // the root or inside one frame.
    visit(root, 0, 2);
    (void)connection_.sync_clean();
    return shown;
  }

  // Polls every 10 ms until the bar is gone, the run is stopped or kBarGoneLimit has passed, so a
  // bar that never disappears delays the capture but cannot block it. Without a title there is
  // nothing to look for, and the wait is skipped.
  void wait_until_bar_gone() {
    if (options_.bar_title.empty()) return;
    const auto end = std::chrono::steady_clock::now() + kBarGoneLimit;
    while (!(options_.stop && options_.stop->load()) && bar_on_screen() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Window active_window() {
    Display* display = connection_.display();
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands out 32-bit format properties as an array of longs, the size of a Window, which
      // is why the cast fits even where long has 64 bits.
      if (type == XA_WINDOW && format == 32 && count == 1) window = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return window;
  }

  // Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, converted from its own
  // encoding. The length 4096 counts 32-bit units, so at most 16384 bytes are read.
  std::string window_name(Window window) {
    Display* display = connection_.display();
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      if (type == utf8 && format == 8) name.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    if (!name.empty()) return name;
    XTextProperty property{};
    if (XGetWMName(display, window, &property) && property.value != nullptr) {
      char** list = nullptr;
      int items = 0;
      // Negative results are errors; a positive one counts characters that could not be converted,
      // and the list is still usable then.
      if (Xutf8TextPropertyToTextList(display, &property, &list, &items) >= Success && list != nullptr) {
        if (items > 0 && list[0] != nullptr) name = list[0];
        XFreeStringList(list);
      }
      XFree(property.value);
    }
    return name;
  }

  // The focus window's name, or that of its nearest named ancestor.
  std::string focus_window_name() {
    Display* display = connection_.display();
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Window root = DefaultRootWindow(display);
    // The focus may be None or PointerRoot, neither of which is a real window. The climb stops
    // below the root, whose name would not describe a program.
    while (window != 0 && window != PointerRoot && window != root) {
      std::string name = window_name(window);
      if (!name.empty()) return name;
      Window parent = 0;
      Window found_root = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, window, &found_root, &parent, &children, &count)) break;
      if (children != nullptr) XFree(children);
      window = parent;
    }
    return {};
  }

  static std::string cut_title(const std::string& title) {
    const std::u32string scalars = scalars_of(title);
    // The limit counts scalar values, so a cut never falls inside a UTF-8 sequence. Both paths
    // return valid UTF-8.
    if (scalars.size() <= kTitleLimit) return common::utf8_lossy(title);
    std::string out;
    for (std::size_t i = 0; i < kTitleLimit; ++i) common::append_utf8(out, scalars[i]);
    return out;
  }

  // The order matters: connection_ is built from options_, and keyboard_ from the open display.
  // Destruction runs in reverse, so keyboard_ goes before the display is closed.
  X11DesktopOptions options_;
  X11Connection connection_;
  X11Keyboard keyboard_;
};

}  // namespace

X11DesktopOptions x11_display(std::string display) {
  X11DesktopOptions options;
  options.display = std::move(display);
  return options;
}

// Never returns null. A display that could not be opened shows only later, when capture_screen
// reports an error.
std::unique_ptr<Desktop> open_x11_desktop(X11DesktopOptions options) {
  return std::make_unique<X11Desktop>(std::move(options));
}

}  // namespace kavro::computer
