#include "app/commands/agent_revoke.hpp"

#include "app/commands/command_bodies.hpp"
#include "common/try.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {

void register_agent_revoke_command(CommandBodies& bodies, AgentRevokeSteps steps) {
  (void)bodies.set("agent_revoke", [steps](CommandContext&, const CommandArgs& args) -> CommandResult {
    const std::string& chat = args.text("id");
    KAVRO_TRY(steps.revoke(chat));
    return steps.snapshot(chat);
  });
}

}  // namespace kavro::app
