#pragma once
// The two short reads the interface polls while a chat is shown: the context and token
// accounting of one chat, and the chats that have a turn running. Both take the store's lock
// only while they read and change nothing.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vertex/connection/vertex_state.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::uint64_t kModelContextLimit = 1'048'576;
inline constexpr std::uint64_t kOutputReserve = 8'192;
inline constexpr std::uint64_t kOwnerTarget = 250'000;
inline constexpr std::uint64_t kSafeThreshold = 230'000;
inline constexpr std::string_view kConversationMissing = "Conversación inexistente";

// The twelve-member context report of chat `id`: the tokens used so far (each message's
// `turn_total_tokens`, else its `usage.totalTokenCount`, when a non-negative integer, plus the
// compaction's tokens), the active context, the latest usage object and the fixed limits.
// "Estado ocupado" or "Conversación inexistente".
std::expected<nlohmann::json, std::string> vertex_context(VertexState& state, std::string_view id);

// The ids of the chats with a running turn, in no fixed order. "Estado ocupado".
std::expected<std::vector<std::string>, std::string> vertex_running(VertexState& state);

}  // namespace kavro::vertex::pipeline
