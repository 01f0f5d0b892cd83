#pragma once
// The model calls of a turn: the round's call through the generation driver (rate-limit waits,
// model switch, the streamed text cleared before a retry) and the single calls without retries
// of the compaction and the checkpoint synthesis. Both stream into the channel they are given.
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

struct ModelSwitches {
  bool offer_tools = false;
  bool search_only = false;
  bool all_capabilities = false;
};

// The round's call: the GenerationResult or the driver's error text. `streamed` is the round's
// text buffer, which the driver empties before a retry. `written`, when given, stands before
// `contents` in the request (the turn's history).
TurnResult round_model_call(TurnState& state, const nlohmann::json& contents, std::string_view thinking,
                            const EventChannel& channel, const std::shared_ptr<SharedText>& streamed,
                            ModelSwitches switches, const WrittenContents* written = nullptr);

// One call without retries (compaction, checkpoint synthesis).
TurnResult single_model_call(TurnState& state, nlohmann::json contents, std::string_view thinking,
                             const EventChannel& channel, ModelSwitches switches);

// The official token count of `contents` (after `written`, when given) for the turn's model.
std::expected<std::uint64_t, std::string> count_turn_tokens(TurnState& state, const nlohmann::json& contents,
                                                            const WrittenContents* written = nullptr);

}  // namespace kavro::vertex
