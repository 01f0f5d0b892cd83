/*
 * Hands out the conversation store as JSON, working on a private copy so that serialising a long
 * history does not keep other users of the state waiting.
 */
#include "gateway/vertex/connection/conversation_commands.hpp"

#include <nlohmann/json.hpp>

namespace kavro::vertex {

std::expected<nlohmann::json, std::string> vertex_snapshot(VertexState& state) {
  Data copy;
  {
    auto lock = state.lock();
    if (lock.poisoned()) return std::unexpected(std::string(kStateBusyText));
    if (lock->history_unreadable) return std::unexpected(std::string(kHistoryUnreadableNotice));
    copy = lock->data;
  }
  // Runs after the lock's scope has ended.
  auto value = store_to_json_value(copy);
  if (!value) return std::unexpected(std::string("Error al serializar historial"));
  return std::move(*value);
}

}  // namespace kavro::vertex
