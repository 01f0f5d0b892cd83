#pragma once
// The conversation store's commands: the snapshot the interface reads the chats from, the
// management actions and the cancel of running turns.
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "gateway/vertex/connection/vertex_state.hpp"

namespace kavro::vertex {

// The whole store as one JSON object (every conversation, whatever `retain` says). Errors:
// "Estado ocupado", the unreadable notice. The lock is held only for the copy.
std::expected<nlohmann::json, std::string> vertex_snapshot(VertexState& state);

}  // namespace kavro::vertex
