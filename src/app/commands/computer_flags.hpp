#pragma once
// The process-wide state of computer use (one run at a time) and the commands that read and set
// it without starting a run.
#include "computer/run_state.hpp"

namespace kavro::app {

class CommandBodies;

// Registered as a managed state before set-up; the computer-use run (its start and its control
// loop) takes it from there.
using ComputerUseFlags = computer::ComputerRunState;

// Registers `computer_stop`, `computer_running` and `computer_confirm`.
void register_computer_flag_commands(CommandBodies& bodies);

}  // namespace kavro::app
