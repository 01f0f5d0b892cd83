#pragma once
// Test seams of the command host and the end-to-end build, read from the environment variable
// KAVRO_TEST_SEAMS (a JSON object; every key optional). Never linked into the product.
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/seam/native_dialogs.hpp"

namespace kavro::app {
class CommandBodies;
class ManagedStates;
}

namespace kavro::test_seams {

// A scripted answer for a command whose body is not built: the messages go out on the call's
// first channel argument, in order, then the call answers `ok` or `error`. With `record`, each
// call first appends its text arguments to that file as one JSON object per line.
struct ScriptedBody {
  std::vector<std::string> messages;  // JSON texts
  std::optional<std::string> ok;      // JSON text
  std::optional<std::string> error;
  std::optional<std::string> record;  // a file path
};

struct TestSeams {
  std::map<std::string, std::string> hosts;  // host name (or host:port) → http://127.0.0.1:PORT
  std::vector<std::string> dialogs;          // scripted answers of native dialogs, in order
  std::vector<std::string> pick;             // scripted picker choices, in order
  std::optional<std::uint64_t> now_ms;       // pinned wall clock
  // The end-to-end build's timed waits (a start's retries, the supervisor's cycles) pass this many
  // times faster (FasterWaitClock).
  std::optional<unsigned> wait_speed;
  // The workspace runner that sandbox runs hand over limits its profile's command to this many
  // milliseconds instead of 55 s.
  std::optional<std::uint64_t> runner_command_limit_ms;
  bool memory_vault = false;
  // An import waits after its first saved batch until it is stopped (ImportHoldAfterFirstBatch).
  bool import_hold = false;
  std::map<std::string, ScriptedBody> bodies;
  // A PEM certificate that browser-panel pages of the mapped hosts are trusted by (the
  // end-to-end build routes those pages through start_panel_tunnel).
  std::optional<std::string> panel_certificate;
};

// Parses the seams text; an absent or empty text gives no seams. The error describes the first
// key that does not fit.
std::expected<TestSeams, std::string> parse_test_seams(const char* text);
std::expected<TestSeams, std::string> test_seams_from_environment();

// Native dialogs that answer from the seams: a confirmation takes the next "dialogs" answer
// ("yes" is yes, anything else and an empty list no), the secret prompt takes the next answer as
// the typed text ("cancel" or none cancels; the prompt is recorded as "title: message [user]"),
// and each file or folder dialog takes the next "pick" path (none cancels). Messages are
// recorded and answer nothing. Safe from any thread.
class ScriptedDialogs final : public shell::NativeDialogs {
 public:
  explicit ScriptedDialogs(const TestSeams& seams);
  std::vector<std::string> open_files(const std::string& title, const std::vector<shell::FileFilter>& filters,
                                      bool multiple) override;
  std::optional<std::string> save_file(const std::string& title, const std::vector<shell::FileFilter>& filters,
                                       const std::string& proposed_name) override;
  std::optional<std::string> pick_folder(const std::string& title) override;
  void message(const std::string& title, const std::string& text) override;
  bool confirm(const std::string& title, const std::string& text) override;
  std::optional<std::string> ask_secret(const shell::SecretPrompt& prompt) override;
  // The titles and texts shown, in order.
  std::vector<std::string> shown() const;

 private:
  std::optional<std::string> next(std::vector<std::string>& answers);
  // Guards the answer lists and `shown_`.
  mutable std::mutex mutex_;
  std::vector<std::string> dialogs_;
  std::vector<std::string> picks_;
  std::vector<std::string> shown_;
};

// Registers the seams that are managed states, before set-up loads the persistent states: the
// host map ("HostMap", when `hosts` is given) that the HTTP clients send mapped hosts through,
// the pinned wall clock ("WallClock", when `now_ms` is given) and the workspace runner with its
// shorter command limit ("WorkspaceRunnerScript", when `runner_command_limit_ms` is given). Fails
// when a host entry is not a host name or its target not a loopback http://127.0.0.1:PORT base,
// and when the built-in runner's limit cannot be replaced.
std::expected<void, std::string> install_state_seams(const TestSeams& seams, app::ManagedStates& states);

// Registers the scripted bodies; refused for unknown commands and for built ones.
std::expected<void, std::string> install_scripted_bodies(const TestSeams& seams, app::CommandBodies& bodies);

}  // namespace kavro::test_seams
