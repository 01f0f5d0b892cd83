#pragma once
// Importing the chats exported from other assistants: `vertex_import` (a path, or the native file
// chooser when none is given; progress on its channel) and `vertex_import_stop`.
#include <memory>

#include "vertex/store/vertex_state.hpp"

namespace kavro::app {

struct SetupContext;

void register_import_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state);

}  // namespace kavro::app
