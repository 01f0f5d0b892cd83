#pragma once
// The two short reads the interface polls while a chat is shown: the context and token
// accounting of one chat, and the chats that have a turn running. Both take the store's lock
// only while they read and change nothing.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::uint64_t kModelContextLimit = 1'048'576;
inline constexpr std::uint64_t kOutputReserve = 8'192;
inline constexpr std::uint64_t kOwnerTarget = 250'000;
inline constexpr std::uint64_t kSafeThreshold = 230'000;
inline constexpr std::string_view kConversationMissing = "Conversación inexistente";

// The `model_context_limit_status` of the context report: where the model's limit comes from.
KAVRO_ENUM(ContextLimitStatus, GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24);

// The context report of one chat: the tokens used so far (each message's `turn_total_tokens`,
// else its `usage.totalTokenCount`, when a non-negative integer, plus the compaction's tokens),
// the active context, the latest usage object (null when none) and the fixed limits.
struct ContextFigures {
  std::uint64_t accumulated = 0;
  std::uint64_t active_tokens = 0;
  std::uint64_t compacted_messages = 0;
  std::string count_source{"VERTEX_OFFICIAL_COUNT_AND_USAGE"};
  records::JsonValue last_usage;
  std::uint64_t model_context_limit = kModelContextLimit;
  ContextLimitStatus model_context_limit_status = ContextLimitStatus::GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24;
  std::uint64_t original_messages = 0;
  std::uint64_t output_reserve = kOutputReserve;
  std::uint64_t owner_target = kOwnerTarget;
  std::uint64_t safe_threshold = kSafeThreshold;
  std::string summary_hash;
};
const records::RecordTable& record_table(std::type_identity<ContextFigures>);

// The context report of chat `id`. "Estado ocupado" or "Conversación inexistente".
std::expected<ContextFigures, std::string> vertex_context(VertexState& state, std::string_view id);

// The ids of the chats with a running turn, in no fixed order. "Estado ocupado".
std::expected<std::vector<std::string>, std::string> vertex_running(VertexState& state);

}  // namespace kavro::vertex::pipeline
