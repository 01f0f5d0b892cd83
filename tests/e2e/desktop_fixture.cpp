// A small desktop for the computer-use window tests, on the display in $DISPLAY. It writes one
// line per happening to the file named by its argument:
//   "ready"                        its windows are up
//   "click X Y B"                  button B pressed at screen pixel (X, Y) over the test area
//   "launch NAME"                  the launcher opened NAME (Super, the name typed, Enter)
//   "editor new"                   Ctrl+N in the editor
//   "editor TEXT"                  the editor's text after each typed character
// The test area covers the screen and is titled "Área de pruebas"; the launcher answers the Super
// key as a desktop's does; the editor window is titled "Sin título - Editor de texto".
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

FILE* g_log = nullptr;

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), g_log);
  std::fflush(g_log);
}

void append_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character a key press types, as UTF-8; empty for keys that type none.
std::string typed_text(XKeyEvent& event, KeySym& keysym) {
  char bytes[16];
  XLookupString(&event, bytes, sizeof bytes, &keysym, nullptr);
  std::string out;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    append_utf8(out, keysym);
  } else if ((keysym & 0xFF000000UL) == 0x01000000UL) {
    append_utf8(out, keysym & 0x00FFFFFFUL);
  }
  return out;
}

Window make_window(Display* display, int x, int y, int width, int height, unsigned long colour, const std::string& title,
                   long events) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, colour);
  XSelectInput(display, window, events);
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  return window;
}

// Maps `window` and waits until it is shown on the screen. A window manager that is still
// starting up can drop the request to map it, so the request is made again while it waits.
void map_and_wait(Display* display, Window window) {
  for (int round = 0;; ++round) {
    if (round % 40 == 0) {
      XMapRaised(display, window);
      XSync(display, False);
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) return;
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

void show_focused(Display* display, Window window) {
  map_and_wait(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_log = std::fopen(argv[1], "a");
  Display* display = XOpenDisplay(nullptr);
  if (g_log == nullptr || display == nullptr) return 1;
  // Told of keyboard mapping changes as toolkits are, so keys placed on spare keycodes read right.
  int opcode = 0, xkb_event = -1, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  XkbQueryExtension(display, &opcode, &xkb_event, &xkb_error, &major, &minor);
  XkbSelectEvents(display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  const Window root = DefaultRootWindow(display);
  const long keys = KeyPressMask | ExposureMask;
  const Window area = make_window(display, 0, 0, 1920, 1080, 0x2E7D32, "Área de pruebas", ButtonPressMask | keys);
  const Window launcher = make_window(display, 760, 480, 400, 60, 0xFAFAFA, "Lanzador", keys);
  const Window editor = make_window(display, 200, 150, 900, 600, 0xFFFFFF, "Sin título - Editor de texto", keys);
  const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
  XGrabKey(display, super, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
  map_and_wait(display, area);
  log_line("ready");

  std::string search;
  std::string text;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (event.type == xkb_event) {
      auto* xkb = reinterpret_cast<XkbEvent*>(&event);
      if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
      continue;
    }
    if (event.type == ButtonPress && event.xbutton.window == area) {
      log_line("click " + std::to_string(event.xbutton.x_root) + " " + std::to_string(event.xbutton.y_root) + " " +
               std::to_string(event.xbutton.button));
      continue;
    }
    if (event.type != KeyPress) continue;
    if (event.xkey.keycode == super) {
      search.clear();
      show_focused(display, launcher);
      continue;
    }
    KeySym keysym = NoSymbol;
    const std::string typed = typed_text(event.xkey, keysym);
    if (event.xkey.window == launcher) {
      if (keysym == XK_Return) {
        log_line("launch " + search);
        XUnmapWindow(display, launcher);
        if (search == "Editor de texto") show_focused(display, editor);
      } else {
        search += typed;
      }
    } else if (event.xkey.window == editor) {
      if ((event.xkey.state & ControlMask) != 0 && (keysym == XK_n || keysym == XK_N)) {
        text.clear();
        log_line("editor new");
      } else if (!typed.empty()) {
        text += typed;
        log_line("editor " + text);
      }
    }
  }
}
