#pragma once
// The shell's native yes/no box as the confirmation that the gateway's `common::native_confirm_dialog`
// and every other confirmation of the system ask through.
#include "common/confirm_dialog.hpp"

#include <memory>

namespace kavro::shell {
class NativeDialogs;
}

namespace kavro::app {

class ManagedStates;
class TaskRuntime;

// Asks on the calling thread: at once on the main thread, and from any other thread by handing
// the box to the main loop and waiting for it. Empty (a box that cannot be shown) without
// dialogs.
common::ConfirmDialog native_confirmation(std::shared_ptr<shell::NativeDialogs> dialogs);
common::ConfirmDialog native_confirmation(const ManagedStates& states);

// For task bodies: asks from a job of the blocking pool and waits for it, so that no task worker
// waits on the person. A job that fails counts as a box that could not be shown.
common::ConfirmDialog native_confirmation_on_blocking_pool(const ManagedStates& states, TaskRuntime& runtime);

}  // namespace kavro::app
