#include "lib/chat_commands.hpp"

#include <nlohmann/json.hpp>

#include "gateway/vertex/pipeline/status_commands.hpp"
#include "lib/command_bodies.hpp"
#include "lib/setup_states.hpp"

namespace kavro::app {

void register_chat_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state,
                            std::shared_ptr<vertex::CloudConnection> cloud) {
  (void)cloud;
  (void)context.bodies.set("vertex_context", [state](CommandContext&, const CommandArgs& args) -> CommandResult {
    return vertex::pipeline::vertex_context(*state, args.text("id"));
  });
  (void)context.bodies.set("vertex_running", [state](CommandContext&, const CommandArgs&) -> CommandResult {
    return vertex::pipeline::vertex_running(*state);
  });
}

}  // namespace kavro::app
