#pragma once
// The agent runtime as a managed state ("AgentRuntime") and the bodies of the agent commands.
#include "lib/setup_states.hpp"

namespace kavro::app {

// Restores the agent journal from the private folder, registers the runtime and the bodies of
// the agent and mission commands. Never fails: an unreadable journal leaves every agent command
// answering its illegible text.
StateLoader agent_runtime_loader();

}  // namespace kavro::app
