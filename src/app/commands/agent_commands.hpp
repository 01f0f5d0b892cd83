#pragma once
// The agent runtime as a managed state ("AgentRuntime") and the bodies of the agent commands.
#include "agent/mode.hpp"
#include "app/setup_states.hpp"

#include <memory>
#include <string>

namespace kavro::flow_control {
struct AgentRuntime;
}

namespace kavro::app {

class CommandBodies;

// Restores the agent journal from the private folder, registers the runtime and the bodies of
// the agent and mission commands. Never fails: an unreadable journal leaves every agent command
// answering its illegible text.
StateLoader agent_runtime_loader();

void register_agent_commands(CommandBodies& bodies, std::shared_ptr<flow_control::AgentRuntime> runtime);

// The native question that names a freer agent mode (Automatic or FullControl) before a chat
// gets it.
struct ModeQuestion {
  std::string title;
  std::string text;
};
ModeQuestion agent_mode_question(agent::Mode mode);

}  // namespace kavro::app
