#pragma once
// TurnState: everything one agent turn works on, in three groups under the names every step of
// the engine uses. The inputs (given by the turn context step), the turn state (set once the
// context checks passed and kept for the whole turn) and the round state (renewed at every
// round head). The engine is sequential: only the round's text buffer is shared, with the
// recording channel of the round's model call, under its own lock.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "response_delivery/repair_progress.hpp"
#include "vertex/engine/turn_error.hpp"
#include "vertex/engine/turn_inputs.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

struct RoundState {
  RoundState(nlohmann::json& result, nlohmann::json& calls) : round_result(result), round_calls(calls) {}

  std::uint32_t round_index = 0;
  std::uint64_t context_tokens = 0;
  std::string round_thinking_level;
  bool has_root = false;
  bool action_requested = false;
  std::shared_ptr<SharedText> round_text_buffer = std::make_shared<SharedText>();
  EventChannel round_channel;
  nlohmann::json& round_result;  // the round's GenerationResult; null before the call
  nlohmann::json& round_calls;   // a list
};

struct TurnState {
 private:
  struct Own;
  std::unique_ptr<Own> own_;  // first: the references below may point into it

 public:
  explicit TurnState(TurnInputs& turn_inputs);
  ~TurnState();
  TurnState(const TurnState&) = delete;
  TurnState& operator=(const TurnState&) = delete;

  TurnInputs& inputs;
  // The turn's contents (the inputs' list).
  nlohmann::json& contents;
  // The caller's shared state, or the turn's own when the caller gave none.
  TurnPlanState& plan_state;
  std::vector<nlohmann::json>& public_progress;
  std::vector<nlohmann::json>& inference_ledger;
  std::optional<std::string>& adaptive_mission;
  std::uint64_t& images_generated;
  std::uint64_t& videos_generated;
  common::WaitClock& clock;

  // Turn state.
  std::uint64_t official_context_tokens = 0;
  nlohmann::json& automatic_compaction;  // null unless the context was compacted
  std::string document_text;             // a cut answer being continued
  nlohmann::json& grounding;             // a list
  std::vector<agent::Operation> observations;
  std::uint64_t turn_total_tokens = 0;
  std::chrono::steady_clock::time_point started_at;
  std::uint32_t rounds_started = 0;
  std::uint32_t round_limit = 0;
  std::uint32_t search_count = 0;
  bool review_request_sent = false;
  std::uint32_t repair_attempts = 0;
  response_delivery::RepairState gap_state;  // the last gap signature and how often it came again
  bool relevance_repair_used = false;
  std::uint32_t diff_repairs = 0;
  bool delegation_used = false;
  bool research_first_refused = false;
  bool approval_pending = false;

  RoundState round;

  // Renews the round state for the next round head: everything of the last round released.
  void begin_round();

  // Whole milliseconds since `started_at`.
  std::uint64_t elapsed_ms() const;
  // Sends on the turn's own channel; a failed delivery is dropped.
  void send(const nlohmann::json& event) const;
  bool cancelled() const;
  // The observations as their stored JSON records.
  nlohmann::json observations_json() const;
};

}  // namespace kavro::vertex
