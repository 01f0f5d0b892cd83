#pragma once
// The managed states that exist before set-up, built empty by the run step: the browser tabs,
// the narration and dictation state and the authorised workspaces (in that order, each once its
// owner is built), the computer-use flags and the sequence of generated media ids.
namespace kavro::app {

class ManagedStates;

void register_run_states(ManagedStates& states);

}  // namespace kavro::app
