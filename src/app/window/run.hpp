#pragma once
// The run step: builds the application (managed states, the application context on a thread
// with an 8 MiB stack, the shell and the dispatcher), runs set-up once the event loop has
// started, and gives the main thread to the event loop until the process ends.
#include "common/wait_clock.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavro::shell {
class NativeDialogs;
}

namespace kavro::app {

class CommandBodies;
class MainThreadQueue;
class ManagedStates;

// Additions of the end-to-end build; the product passes none.
struct RunHooks {
  // Registers further command bodies once set-up has registered those of the loaded states,
  // before the page's first call; a body for a built command is refused there.
  std::function<std::expected<void, std::string>(CommandBodies&)> install_bodies;
  // Native dialogs in place of the GTK ones.
  std::shared_ptr<shell::NativeDialogs> dialogs;
  // Registers further managed states (test seams) before set-up loads the persistent states.
  std::function<std::expected<void, std::string>(ManagedStates&)> install_states;
  // WebKit's simulated microphone and camera in place of the machine's.
  bool mock_capture_devices = false;
  // Where the browser panel's pages are fetched from, and the certificate they are trusted by.
  std::optional<shell::GtkShell::Options::ChildRoute> child_route;
  // Called on the main thread once set-up has built the main window.
  std::function<void(shell::GtkShell&, MainThreadQueue&)> on_started;
  // The clock of the start's waits for a running supervisor and of the supervisor's watch loop,
  // in place of the steady clock. It lives as long as the process.
  std::shared_ptr<common::WaitClock> wait_clock;
};

// Exit codes: 0 when the last window closes, when a supervisor run ends and when a supervisor
// start cannot open the private storage; 101 for every fatal stop. Ends the process.
[[noreturn]] void run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace kavro::app
