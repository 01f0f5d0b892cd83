// The X11 desktop on a real Xvfb display: a window of this test records where clicks land and
// which keysyms arrive, and the screenshots read the display's own pixels.
#include "computer/x11_desktop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "computer/desktop_input.hpp"
#include "e2e/x_display.hpp"
#include "support/fake_wait_clock.hpp"

// Last: the X headers' macros (None, Bool…) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kavro::computer {
namespace {

using namespace std::chrono_literals;

// Written as 0xRRGGBB for the 24-bit display: the screenshot test expects red 0x33, green 0x66 and
// blue 0xCC from it.
constexpr unsigned long kBackground = 0x3366CC;

// A window over the whole screen that has the focus and records what reaches it.
class RecordingWindow {
 public:
  // Returns only after the window has been exposed and given the focus, or after the wait for
  // exposure has run out, so a test can send input straight away. If the display cannot be opened
  // it stops early and ready() is false.
  RecordingWindow(const std::string& display_name, const std::string& title) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) return;
    // Told of keyboard mapping changes as toolkits are, so keys placed on spare keycodes read right.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // xkb_event_ receives the number the server gave to XKB events; it is known only at run time,
    // and next_input compares event types with it.
    XkbQueryExtension(display_, &opcode, &xkb_event_, &error, &major, &minor);
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 1920, 1080, 0, 0, kBackground);
    // Expose is needed by the wait below, the button and key events by next_input.
    XSelectInput(display_, window_, ButtonPressMask | KeyPressMask | KeyReleaseMask | ExposureMask);
    // Differs from the title on purpose: the title test passes only if _NET_WM_NAME is preferred
    // to this older property.
    XStoreName(display_, window_, "legacy name");
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapWindow(display_, window_);
    XEvent event;
    // X refuses the focus to a window that is not yet viewable, so the first Expose is awaited
    // before XSetInputFocus.
    while (next_event(event, 10s) && event.type != Expose) {
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    // Waits until the server has handled the requests above; otherwise they could still sit in
    // this connection's buffer when input is sent.
    XSync(display_, False);
  }
  ~RecordingWindow() {
    // Closing the connection also destroys the window on the server.
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool ready() const { return display_ != nullptr; }

  // The next click or key event; none when nothing arrives within a minute.
  std::optional<XEvent> next_input() {
    // Mapping changes are handled on the way and not returned. The minute starts anew for each
    // event, so a series of mapping changes can prolong the wait.
    XEvent event;
    while (next_event(event, 60s)) {
      if (event.type == MappingNotify) {
        // Xlib keeps its own copy of the keyboard map. Without this refresh, and the XKB one
        // below, a key placed on a spare keycode would be read with its former meaning.
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      }
      if (event.type == xkb_event_) {
        auto* xkb = reinterpret_cast<XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
        continue;
      }
      if (event.type == ButtonPress || event.type == KeyPress || event.type == KeyRelease) return event;
    }
    return std::nullopt;
  }

  // The keysym of a key event as a program reads it (the shift state applied).
  static KeySym keysym(XEvent& event) {
    char text[16];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    return keysym;
  }

  // The keysyms of the next `count` key presses.
  std::vector<KeySym> pressed(std::size_t count) {
    // Releases are skipped. When events stop coming the list returned is shorter than asked, so
    // the comparison in the test fails instead of waiting forever.
    std::vector<KeySym> keysyms;
    while (keysyms.size() < count) {
      auto event = next_input();
      if (!event) break;
      if (event->type == KeyPress) keysyms.push_back(keysym(*event));
    }
    return keysyms;
  }

 private:
  bool next_event(XEvent& event, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // XPending comes before poll because Xlib may already have read events into its own queue,
    // where the socket no longer signals them. The loop checks again after poll, since the data
    // that woke it need not be an event; the fixed end time keeps such wake-ups from extending the
    // limit.
    while (XPending(display_) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd poller{ConnectionNumber(display_), POLLIN, 0};
      poll(&poller, 1, static_cast<int>(left.count()));
    }
    XNextEvent(display_, &event);
    return true;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  // No event has type -1, so nothing matches before the query has set it.
  int xkb_event_ = -1;
};

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are already constructed at this point; a failed ASSERT here keeps the test body
    // from running without a display.
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(window_.ready());
  }

  // Takes the route of a model's call: name and arguments are parsed into an action, which is then
  // performed for a 1920 × 1080 screen. A parse error is returned just like a failed action, and
  // state_ carries over from one call to the next.
  std::expected<void, std::string> perform(const std::string& name, const nlohmann::json& args) {
    auto action = action_from_call(name, args);
    if (!action) return std::unexpected(action.error());
    return perform_desktop_action({*desktop_, state_, clock_}, *action, 1920, 1080);
  }

  // The order of these members matters: the window and the desktop need the display's name from
  // x_, and destruction in reverse closes both before the server goes.
  testing::XvfbServer x_{"1920x1080x24"};
  RecordingWindow window_{x_.display(), "Sin título - Editor de texto"};
  std::unique_ptr<Desktop> desktop_ = open_x11_desktop(x11_display(x_.display()));
  ComputerRunState state_;
  kavro::testing::FakeWaitClock clock_;
};

TEST_F(X11DesktopTest, ClicksLandOnTheMappedPixels) {
  struct Case {
    std::string call;
    int x, y;  // grid
    unsigned button;
    int px, py;
  };
  // The call's coordinates are on a grid whose 999 must reach the last pixel: 1919 and 1079, where
  // a plain 999 × 1920 / 1000 would give 1918.
  const std::vector<Case> cases = {
      {"click", 500, 500, Button1, 960, 540},
      {"right_click", 0, 0, Button3, 0, 0},
      {"middle_click", 999, 999, Button2, 1919, 1079},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(perform(c.call, {{"x", c.x}, {"y", c.y}}).has_value());
    auto event = window_.next_input();
    ASSERT_TRUE(event.has_value());
    ASSERT_EQ(event->type, ButtonPress);
    EXPECT_EQ(event->xbutton.button, c.button);
    EXPECT_EQ(event->xbutton.x_root, c.px);
    EXPECT_EQ(event->xbutton.y_root, c.py);
    EXPECT_EQ(desktop_->pointer_position(), (PixelPoint{c.px, c.py}));
  }
  ASSERT_TRUE(perform("scroll_at", {{"x", 0}, {"y", 0}, {"direction", "up"}, {"magnitude", 240}}).has_value());
  // X reports the wheel as button presses, Button4 for up. A magnitude of 240 gives two of them,
  // 120 to a notch.
  for (int notch = 0; notch < 2; ++notch) {
    auto event = window_.next_input();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->xbutton.button, static_cast<unsigned>(Button4));
  }
}

TEST_F(X11DesktopTest, KeysAndTextArriveAsTyped) {
  ASSERT_TRUE(perform("key_combination", {{"keys", "ctrl+shift+t"}}).has_value());
  std::vector<std::pair<int, KeySym>> chord;
  while (chord.size() < 6) {
    auto event = window_.next_input();
    ASSERT_TRUE(event.has_value());
    // Index 0 reads the key without modifiers, so T pressed under Shift is still XK_t here, unlike
    // in keysym().
    chord.emplace_back(event->type, XLookupKeysym(&event->xkey, 0));
  }
  // Keys are released in the reverse order, so the modifiers are held around the whole of T.
  EXPECT_EQ(chord, (std::vector<std::pair<int, KeySym>>{{KeyPress, XK_Control_L},
                                                        {KeyPress, XK_Shift_L},
                                                        {KeyPress, XK_t},
                                                        {KeyRelease, XK_t},
                                                        {KeyRelease, XK_Shift_L},
                                                        {KeyRelease, XK_Control_L}}));

  // Letters, shifted signs, characters no key carries and one outside the Basic Multilingual
  // Plane, then Enter for the line feed.
  ASSERT_TRUE(perform("type", {{"text", "Hola, ñ€😀!\nZ"}}).has_value());
  // Thirteen presses reach up to Return: H and "!" count two each because Shift is pressed first.
  // The Z after the line feed is not read.
  const std::vector<KeySym> typed = window_.pressed(13);
  // Outside Latin-1 a keysym is 0x1000000 plus the code point, so "€" (U+20AC) is 0x10020AC; "ñ"
  // is within Latin-1 and keeps its own code, 0xF1.
  const std::vector<KeySym> expected = {XK_Shift_L, XK_H, XK_o, XK_l, XK_a, XK_comma, XK_space, 0xF1, 0x10020AC,
                                        0x101F600, XK_Shift_L, XK_exclam, XK_Return};
  EXPECT_EQ(typed, expected);
}

TEST_F(X11DesktopTest, ScreenshotTitleAndPointer) {
  const auto capture = desktop_->capture_screen();
  ASSERT_TRUE(capture.has_value()) << capture.error();
  EXPECT_EQ(capture->width, 1920u);
  EXPECT_EQ(capture->height, 1080u);
  // Byte offset of pixel (960, 540): whole rows first, then columns, three bytes each.
  const std::size_t middle = (540u * 1920u + 960u) * 3u;
  EXPECT_EQ(static_cast<unsigned char>(capture->rgb[middle]), 0x33);
  EXPECT_EQ(static_cast<unsigned char>(capture->rgb[middle + 1]), 0x66);
  EXPECT_EQ(static_cast<unsigned char>(capture->rgb[middle + 2]), 0xCC);

  EXPECT_EQ(desktop_->foreground_title(), "Sin título - Editor de texto");
  desktop_->place_pointer({1234, 567});
  EXPECT_EQ(desktop_->pointer_position(), (PixelPoint{1234, 567}));

  // No display: the texts of a screen that cannot be seen.
  const auto nowhere = open_x11_desktop(x11_display(":4242"));
  // Opening a display that does not exist still returns a desktop; the failure shows only when it
  // is used, as an error from the capture and an empty title.
  EXPECT_EQ(nowhere->capture_screen().error(), "No pude ver la pantalla");
  EXPECT_EQ(nowhere->foreground_title(), "");
}

}  // namespace
}  // namespace kavro::computer
