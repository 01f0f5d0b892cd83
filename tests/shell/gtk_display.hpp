#pragma once
// One X server and GTK on it for a whole test program: GTK binds to its first display, so a
// suite starts it once (SetUpTestSuite) and each test only asks whether it is ready.
#include <gtk/gtk.h>

#include <cstdlib>

#include "e2e/x_display.hpp"

namespace kavro::testing {

class GtkDisplay {
 public:
  static void start() {
    server_ = new XvfbServer();
    if (server_->display().empty()) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void stop() {
    delete server_;
    server_ = nullptr;
  }
  static bool ready() { return ready_; }

 private:
  static inline XvfbServer* server_ = nullptr;
  static inline bool ready_ = false;
};

}  // namespace kavro::testing
