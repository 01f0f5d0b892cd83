#pragma once
// The two process-wide flags of a computer-use run, and the commands that read and set them.
#include <atomic>

namespace kavro::app {

class CommandBodies;

// Registered as a managed state before set-up; the computer-use run (its start and its control
// loop) takes it from there.
struct ComputerUseFlags {
  std::atomic<bool> stop{false};     // set by `computer_stop`, cleared by the start of a run
  std::atomic<bool> running{false};  // set by the start of a run, cleared when its loop ends
};

// Registers `computer_stop` and `computer_running`.
void register_computer_flag_commands(CommandBodies& bodies);

}  // namespace kavro::app
