/*
 * Runs one chat import at a time and lets a second command stop it. The import body settles the
 * path, claims the shared slot with a fresh stop flag, does the work on the blocking pool while
 * events go out on the caller's channel, then frees the slot. The stop body raises the flag it
 * finds in that slot. Both bodies reach the slot through one shared pointer captured at
 * registration.
 */
#include "app/commands/import_commands.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/setup_states.hpp"
#include "shell/seam/native_dialogs.hpp"
#include "vertex/chat_import/history_import_run.hpp"

namespace kavro::app {
namespace {

constexpr std::string_view kImportDialogTitle = "KAVRO · Importar historial de ChatGPT o Claude";
constexpr std::string_view kImportCancelled = "Importación cancelada";
constexpr std::string_view kImportRunning = "Ya hay una importación en curso.";
constexpr std::string_view kImportInterrupted = "Importación interrumpida";
constexpr std::string_view kChooserUnavailable = "Selector no disponible";

// The stop flag of the import under way, if any. `lock` guards `running`; it is taken alone.
struct ImportRun {
  std::mutex lock;
  // Empty means no import is under way. The job holds the same flag, so raising it here is seen
  // there.
  common::CancelFlag running;
};

// The path given, else the one chosen in the native file chooser (on the blocking pool).
std::expected<std::string, std::string> export_path(CommandContext& context, const std::optional<std::string>& given) {
  if (given) return *given;
  auto dialogs = context.states.get<shell::NativeDialogs>();
  auto chosen = context.runtime.run_blocking([dialogs] {
    const std::vector<shell::FileFilter> filters{{"ZIP o JSON", {"*.zip", "*.json"}}};
    return dialogs ? dialogs->open_files(std::string(kImportDialogTitle), filters, false) : std::vector<std::string>{};
  });
  if (!chosen) return std::unexpected(std::string(kChooserUnavailable));
  // A missing dialogs state ends here too, as an empty choice; the check above catches a job that
  // failed.
  if (chosen->empty()) return std::unexpected(std::string(kImportCancelled));
  return chosen->front();
}

}  // namespace

void register_import_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state) {
  auto run = std::make_shared<ImportRun>();
  (void)set_answering<vertex::ImportDone>(context.bodies, "vertex_import", [state, run](CommandContext& call,
                                                                                       const CommandArgs& args)
                                                                             -> std::expected<vertex::ImportDone, std::string> {
    // Settled before the slot is claimed, so a cancelled chooser leaves nothing to release.
    auto path = export_path(call, args.optional_text("path"));
    if (!path) return std::unexpected(path.error());
    common::CancelFlag stop = common::make_cancel_flag();
    {
      std::lock_guard held(run->lock);
      // Checked and claimed under one lock, so two calls cannot both find the slot empty.
      if (run->running) return std::unexpected(std::string(kImportRunning));
      run->running = stop;
    }
    const auto channel = args.channel("onEvent");
    const bool hold = call.states.get<ImportHoldAfterFirstBatch>() != nullptr;
    vertex::ImportEvents on_event = [channel, hold, stop](const nlohmann::json& event) {
      if (channel) channel->send(event);
      // With the hold on, an "importing" event with done 0 passes, while one with done 1 or more
      // keeps the job here until the flag is raised.
      if (hold && event.value("phase", "") == "importing" && event.value("done", 0) > 0) {
        while (!common::cancelled(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    auto done = call.runtime.run_blocking([state, path = std::move(*path), stop, on_event] {
      return vertex::import_history(*state, path, stop, on_event);
    });
    {
      // Freed before the outcome is looked at, so a failed job does not leave later imports
      // refused.
      std::lock_guard held(run->lock);
      run->running.reset();
    }
    if (!done) return std::unexpected(std::string(kImportInterrupted));
    return std::move(*done);
  });
  (void)context.bodies.set("vertex_import_stop", [run](CommandContext&, const CommandArgs&) -> CommandResult {
    std::lock_guard held(run->lock);
    // With nothing running this still answers null; the slot itself is cleared by the import's
    // body.
    if (run->running) run->running->store(true);
    return CommandAnswer(nlohmann::json());
  });
}

}  // namespace kavro::app
