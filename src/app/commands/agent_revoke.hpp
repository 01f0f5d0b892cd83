#pragma once
// `agent_revoke`: withdraws a chat's folder grant, then answers with the chat's agent state.
#include "flow_control/agent_snapshot.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::app {

class CommandBodies;

struct AgentRevokeSteps {
  // The revoke step of the agent runtime for a chat: nothing, or its error text.
  std::function<std::expected<void, std::string>(std::string_view chat)> revoke;
  // The snapshot step (the body of `agent_snapshot`): the chat's agent state, or an error text.
  std::function<std::expected<flow_control::AgentSnapshot, std::string>(std::string_view chat)> snapshot;
};

// Registers the body of `agent_revoke`. Called by the agent runtime when its journal is loaded.
void register_agent_revoke_command(CommandBodies& bodies, AgentRevokeSteps steps);

}  // namespace kavro::app
