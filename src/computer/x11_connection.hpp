#pragma once
// A connection of our own to the X display of a computer-use run. Errors that the server reports
// for requests on it (a window that went away while its title was read) are counted here instead
// of ending the process; those of every other connection go on to the handler that was there.
#include <X11/Xlib.h>

#include <string>

namespace kavro::computer {

class X11Connection {
 public:
  // Opens `display_name`, or $DISPLAY when it is empty; display() is null when it cannot.
  explicit X11Connection(const std::string& display_name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // Waits until the server has handled every request sent so far; true when none of them failed.
  bool sync_clean();

 private:
  Display* display_ = nullptr;
};

}  // namespace kavro::computer
