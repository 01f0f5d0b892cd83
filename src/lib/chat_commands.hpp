#pragma once
// The chat commands on the conversation store: the turn commands (`vertex_send`,
// `vertex_resume`, `vertex_answer`) and the status reads the interface polls (`vertex_context`,
// `vertex_running`).
#include <memory>

#include "gateway/memory_map/memory_map_refresh.hpp"
#include "gateway/vertex/connection/cloud_connection.hpp"
#include "gateway/vertex/connection/vertex_state.hpp"

namespace kavro::app {

struct SetupContext;

// Registers the chat command bodies over the loaded store, the cloud connection and the memory
// map's state (refreshed in the background after turns). The agent runtime is taken from the
// managed states, where the agent journal's loader put it.
void register_chat_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state,
                            std::shared_ptr<vertex::CloudConnection> cloud,
                            std::shared_ptr<memory_map::MemoryMapState> memory);

}  // namespace kavro::app
