/*
 * Binds the command to two injected steps. The revoke step runs first and its error ends the call,
 * so the snapshot answered describes the chat after the withdrawal.
 */
#include "app/commands/agent_revoke.hpp"

#include "app/commands/typed_answer.hpp"

namespace kavro::app {

void register_agent_revoke_command(CommandBodies& bodies, AgentRevokeSteps steps) {
  (void)set_answering<flow_control::AgentSnapshot>(
      bodies, "agent_revoke",
      [steps](CommandContext&, const CommandArgs& args) -> std::expected<flow_control::AgentSnapshot, std::string> {
        const std::string& chat = args.text("id");
        KAVRO_TRY(steps.revoke(chat));
        return steps.snapshot(chat);
      });
}

}  // namespace kavro::app
