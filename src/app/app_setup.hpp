#pragma once
// The set-up step: run once on the main thread when the event loop has started, before any
// window. It decides the start mode, opens the private storage (yielding a running
// supervisor), loads the persistent states, builds the main window and starts the supervisor
// loop or the Groq activation when asked.
#include "app_manifest/app_manifest.hpp"
#include "app/setup_states.hpp"
#include "app/storage_open.hpp"
#include "common/wait_clock.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavro::app {

// The main window as set-up builds it: the manifest's first window entry with four attributes
// set in code.
struct MainWindowRequest {
  app_manifest::WindowEntry entry;
  bool visible = true;            // false in supervisor mode
  bool dark_theme = true;
  int overflow_margin_width = 16;  // the window is kept inside the monitor's work area less this
  int overflow_margin_height = 80;
  std::filesystem::path data_folder;  // <storage root>/EBWebView-R8
};

struct SetupInputs {
  std::vector<std::string> arguments;  // the whole command line, program path included
  const app_manifest::AppManifest* manifest = nullptr;
  StorageOpener open_storage;  // the private-storage open
  // The clock of the waits for a running supervisor and of the supervisor's watch loop; it
  // outlives the process's threads.
  common::WaitClock* clock = nullptr;
  std::function<std::expected<void, std::string>(const MainWindowRequest&)> build_main_window;
  // Starts the Groq activation task once; empty while its owner is not built.
  std::function<void()> activate_groq;
  // Starts the supervisor loop; empty for the real thread of start_supervisor_thread.
  std::function<void()> start_supervisor;
};

// Starts the watch loop on a plain thread that is never joined, its cycles timed on `clock`
// (which outlives the thread); it asks `context.app` to exit.
void start_supervisor_thread(SetupContext& context, common::WaitClock& clock);

enum class SetupEnd {
  Running,     // the main window exists; the event loop goes on
  ExitQuietly  // a supervisor start could not open the storage: end at once with code 0
};

std::expected<SetupEnd, std::string> app_setup(SetupContext& context, const SetupInputs& inputs);

}  // namespace kavro::app
