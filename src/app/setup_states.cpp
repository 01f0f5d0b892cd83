#include "app/setup_states.hpp"

#include "app/commands/agent_commands.hpp"
#include "app/commands/gateway_commands.hpp"
#include "app/managed_states.hpp"
#include "app/commands/vertex_commands.hpp"

namespace kavro::app {

std::vector<StateLoader> persistent_state_loaders() {
  // In this order, as their owners land: "IntakeState" (attachment registry), "AgentRuntime"
  // (agent journal), "VertexState" (conversation store), "GatewayState" (governance state with
  // the built-in catalogue).
  StateLoader vertex{"VertexState", [](SetupContext& context) -> std::expected<void, std::string> {
                       load_vertex_state(context);
                       return {};
                     }};
  return {agent_runtime_loader(), std::move(vertex), gateway_state_loader()};
}

std::expected<void, std::string> load_persistent_states(SetupContext& context, OpenedStorage storage) {
  context.states.add("PrivateStorage", std::make_shared<PrivateStorage>(PrivateStorage{std::move(storage)}));
  for (const auto& loader : persistent_state_loaders()) {
    if (auto loaded = loader.load(context); !loaded) return loaded;
  }
  return {};
}

}  // namespace kavro::app
