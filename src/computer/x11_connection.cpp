#include "computer/x11_connection.hpp"

#include <map>
#include <mutex>

namespace kavro::computer {
namespace {

// The error handler is one per process in Xlib. Ours counts the errors of our own connections
// and hands every other one to the handler it replaced (GDK's in the program).
struct ErrorRouting {
  std::mutex mutex;  // guards everything below; held only to look up or change the table
  std::map<Display*, unsigned long> errors;  // our open connections and their error counts
  XErrorHandler previous = nullptr;
  bool installed = false;
};

ErrorRouting& routing() {
  static ErrorRouting instance;
  return instance;
}

int route_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(routing().mutex);
    auto found = routing().errors.find(display);
    if (found != routing().errors.end()) {
      ++found->second;
      return 0;
    }
    previous = routing().previous;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

X11Connection::X11Connection(const std::string& display_name) {
  display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display_ == nullptr) return;
  std::lock_guard lock(routing().mutex);
  routing().errors[display_] = 0;
  if (!routing().installed) {
    routing().previous = XSetErrorHandler(route_error);
    routing().installed = true;
  }
}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  XCloseDisplay(display_);
  std::lock_guard lock(routing().mutex);
  routing().errors.erase(display_);
}

bool X11Connection::sync_clean() {
  if (display_ == nullptr) return false;
  unsigned long before = 0;
  {
    std::lock_guard lock(routing().mutex);
    before = routing().errors[display_];
  }
  XSync(display_, False);
  std::lock_guard lock(routing().mutex);
  return routing().errors[display_] == before;
}

}  // namespace kavro::computer
