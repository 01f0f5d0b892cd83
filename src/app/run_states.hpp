#pragma once
// The managed states that exist before set-up, built empty by the run step: the browser tabs,
// the narration and dictation state and the authorised workspaces (in that order, each once its
// owner is built), the computer-use flags and the sequence of generated media ids.
namespace kavro::app {

class ManagedStates;

void register_run_states(ManagedStates& states);

// Where the application ends, once its main loop has stopped and before the services that
// commands and runs reach (the application handle, the main-thread queue, the states) go away:
// stops what these states still run on threads of their own (a computer-use run) and waits for
// it. The program's quit, its last window closed and the command host's end all pass here.
void end_run_states(const ManagedStates& states);

}  // namespace kavro::app
