/*
 * Wraps the shell's yes/no box in a callable, asked either directly or through a blocking job.
 * Both forms share ownership of the dialogs and come back empty without them.
 */
#include "app/commands/native_confirm.hpp"

#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "shell/seam/native_dialogs.hpp"

#include <stdexcept>
#include <string>

namespace kavro::app {

common::ConfirmDialog native_confirmation(std::shared_ptr<shell::NativeDialogs> dialogs) {
  if (!dialogs) return {};
  return [dialogs = std::move(dialogs)](const std::string& title, const std::string& text) {
    return dialogs->confirm(title, text);
  };
}

common::ConfirmDialog native_confirmation(const ManagedStates& states) {
  return native_confirmation(states.get<shell::NativeDialogs>());
}

common::ConfirmDialog native_confirmation_on_blocking_pool(const ManagedStates& states, TaskRuntime& runtime) {
  auto dialogs = states.get<shell::NativeDialogs>();
  if (!dialogs) return {};
  // The runtime is captured by reference, so it must outlive the returned callable.
  return [dialogs, &runtime](const std::string& title, const std::string& text) {
    auto answer = runtime.run_blocking([dialogs, title, text] { return dialogs->confirm(title, text); });
    // Thrown rather than answered as false, which would read as the person's refusal.
    if (!answer) throw std::runtime_error("the confirmation could not be shown");
    return *answer;
  };
}

}  // namespace kavro::app
