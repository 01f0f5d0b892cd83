#include "app/app_setup.hpp"

#include "app/app_handle.hpp"
#include "app/managed_states.hpp"
#include "app/supervisor.hpp"
#include "app/user_folders.hpp"
#include "common/try.hpp"

#include <sys/stat.h>

#include <thread>

namespace kavro::app {

void start_supervisor_thread(SetupContext& context, common::WaitClock& clock) {
  ManagedStates* states = &context.states;
  AppHandle* app = context.app;
  std::thread([states, app, &clock] {
    SupervisorLoopInputs loop{clock, supervisor_yield_path(), nullptr, nullptr};
    loop.work_pending = [states](bool yield) -> std::optional<bool> {
      auto work = states->get<BackgroundWork>();
      if (!work || !work->pending) return std::nullopt;
      return work->pending(yield);
    };
    loop.exit = [app](int code) {
      if (app != nullptr) app->exit(code);
    };
    supervisor_loop(std::move(loop));
  }).detach();
}

std::expected<SetupEnd, std::string> app_setup(SetupContext& context, const SetupInputs& inputs) {
  // 1–2. The base folder under the local application-data folder, with every missing parent.
  auto base = KAVRO_TRY(private_base_folder(inputs.manifest->identifier));
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) return std::unexpected(error.message());

  // 3–5. The start mode, then the storage (an interactive start may wait for a supervisor).
  const bool supervisor = is_background_supervisor_launch(inputs.arguments);
  auto storage = supervisor_yield_request(supervisor, base, inputs.open_storage, *inputs.clock,
                                          supervisor_yield_path());
  if (!storage) {
    if (supervisor) return SetupEnd::ExitQuietly;
    return std::unexpected(storage.error());
  }

  // 6–7. The storage handle, then each owner's state in order.
  context.storage_root = storage->root;
  KAVRO_TRY(load_persistent_states(context, std::move(*storage)));

  // 8. The main window from the manifest's first entry.
  MainWindowRequest window;
  window.entry = inputs.manifest->windows.front();
  window.visible = !supervisor;
  window.data_folder = context.storage_root / "EBWebView-R8";
  KAVRO_TRY(inputs.build_main_window(window));

  // 9. The supervisor loop on a thread of its own, never joined; it ends the process.
  if (supervisor) {
    if (inputs.start_supervisor) {
      inputs.start_supervisor();
    } else {
      start_supervisor_thread(context, *inputs.clock);
    }
  }

  // 10. At most one Groq activation task, whatever the number of switches.
  if (has_switch(inputs.arguments, kActivateGroqSwitch) && inputs.activate_groq) inputs.activate_groq();
  return SetupEnd::Running;
}

}  // namespace kavro::app
