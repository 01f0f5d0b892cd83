#pragma once
// What command bodies, the set-up step and the supervisor reach of the running application:
// application events to windows, and the exit of the process. The desktop build backs it with
// the GTK shell; the command host backs it with its own headless form.
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

namespace kavro::shell {
class Shell;
}

namespace kavro::app {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends the application event `event` with `payload` to the window labelled `window`, or to
  // every window when `window` is empty. Safe from any thread; an event for a window that does
  // not exist, or does not listen, is dropped.
  virtual void emit_event(std::string_view window, std::string_view event, const nlohmann::json& payload) = 0;

  // Ends the process with `code` once the main loop has stopped. Safe from any thread.
  virtual void exit(int code) = 0;

  // Runs `work` on the main thread after what was posted before it. Safe from any thread; task
  // bodies reach windows and web views this way.
  virtual void run_on_main(std::move_only_function<void()> work) = 0;

  // The shell's windows and web views, on the main thread only; null without a shell (the
  // command host).
  virtual shell::Shell* shell() = 0;
};

}  // namespace kavro::app
