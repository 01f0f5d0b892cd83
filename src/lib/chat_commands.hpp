#pragma once
// The chat commands on the conversation store: the turn commands (`vertex_send`,
// `vertex_resume`, `vertex_answer`) and the status reads the interface polls (`vertex_context`,
// `vertex_running`).
#include <memory>

#include "gateway/vertex/connection/cloud_connection.hpp"
#include "gateway/vertex/connection/vertex_state.hpp"

namespace kavro::app {

struct SetupContext;

// Registers the chat command bodies over the loaded store and cloud connection.
void register_chat_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state,
                            std::shared_ptr<vertex::CloudConnection> cloud);

}  // namespace kavro::app
