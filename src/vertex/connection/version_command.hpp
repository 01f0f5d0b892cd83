#pragma once
// `vertex_version`: shows another version of a turn of a chat (chat_versions.hpp), saves, and
// answers what changed after the save the window holds, as `vertex_manage` does.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vertex/store/store_changes.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

struct VersionRequest {
  std::string_view id{};
  std::uint64_t at = 0;        // the message's index on the shown path
  std::uint64_t version = 0;   // the version to show, 1..m
  std::optional<std::uint64_t> since{};
  // The chats whose messages the window holds or asks for; every other chat comes as a row.
  ReadScope scope{};
};

// Errors, with the store as it was: "Estado ocupado", the unreadable notice, "Conversación
// inexistente", kChatAnswering while a turn runs in the chat, kVersionMissing, and the save's.
// The save is told to the store's writer as answered to `caller`.
std::expected<StoreChanges, std::string> vertex_version(VertexState& state, const VersionRequest& request,
                                                        std::string_view caller = {});

}  // namespace kavro::vertex
