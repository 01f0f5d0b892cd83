#include "app/setup_states.hpp"

#include "app/commands/agent_commands.hpp"
#include "app/commands/gateway_commands.hpp"
#include "app/commands/intake_commands.hpp"
#include "app/commands/skill_commands.hpp"
#include "app/managed_states.hpp"
#include "app/commands/vertex_commands.hpp"
#include "common/state_file.hpp"
#include "common/try.hpp"
#include "flow_control/agent_runtime.hpp"
#include "gateway/state/gateway_state.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/memory_map/memory_map_file.hpp"

namespace kavro::app {

std::vector<StateLoader> persistent_state_loaders() {
  // In this order, as their owners land: "IntakeState" (attachment registry), "AgentRuntime"
  // (agent journal), "VertexState" (conversation store), "GatewayState" (governance state with
  // the built-in catalogue).
  StateLoader vertex{"VertexState", [](SetupContext& context) -> std::expected<void, std::string> {
                       load_vertex_state(context);
                       return {};
                     }};
  return {intake_state_loader(), agent_runtime_loader(), std::move(vertex), gateway_state_loader()};
}

// The state files of the private folder that this program writes, each through its pending file.
constexpr std::string_view kOwnedStateFiles[] = {flow_control::kJournalFileName, vertex::kStoreFileName,
                                                 gateway::kStateFileName, vertex::memory_map::kMemoryMapFileName};

std::expected<void, std::string> load_persistent_states(SetupContext& context, OpenedStorage storage) {
  context.states.add("PrivateStorage", std::make_shared<PrivateStorage>(PrivateStorage{std::move(storage)}));
  // Under the writer lock, no save of this run has begun: a pending file is what a save cut
  // short by an earlier run left behind.
  for (const std::string_view name : kOwnedStateFiles) common::remove_stale_pending_file(context.storage_root, name);
  for (const auto& loader : persistent_state_loaders()) {
    KAVRO_TRY(loader.load(context));
  }
  register_skill_commands(context);
  return {};
}

}  // namespace kavro::app
