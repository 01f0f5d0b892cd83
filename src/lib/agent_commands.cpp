/*
 * Restores the agent runtime from the journal under the storage root, with the registered wall
 * clock, and adds it to the managed states. It must run before register_chat_commands, which looks
 * the runtime up.
 */
#include "lib/agent_commands.hpp"

#include "flow_control/agent_runtime.hpp"
#include "gateway/shared/wall_clock.hpp"
#include "lib/managed_states.hpp"

namespace kavro::app {

StateLoader agent_runtime_loader() {
  return {"AgentRuntime", [](SetupContext& context) -> std::expected<void, std::string> {
            auto runtime = flow_control::agent_journal_restore(context.storage_root,
                                                               context.states.get<gateway::WallClock>());
            context.states.add<flow_control::AgentRuntime>("AgentRuntime", runtime);
            return {};
          }};
}

}  // namespace kavro::app
