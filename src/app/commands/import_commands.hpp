#pragma once
// Importing the chats exported from other assistants: `vertex_import` (a path, or the native file
// chooser when none is given; progress on its channel) and `vertex_import_stop`.
#include <memory>

#include "vertex/store/vertex_state.hpp"

namespace kavro::app {

struct SetupContext;

// A state that only a test build's seams add: while it is present, an import waits after its first
// saved batch until it is stopped, so that a stop half way through is tried without racing the
// import's end.
struct ImportHoldAfterFirstBatch {};

void register_import_commands(SetupContext& context, std::shared_ptr<vertex::VertexState> state);

}  // namespace kavro::app
