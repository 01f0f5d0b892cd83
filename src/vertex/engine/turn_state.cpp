/*
 * Sets up and renews the working state of one agent turn. Construction binds each reference either
 * to an object the caller lent or to a fallback in Own, so later steps use both alike. After that,
 * begin_round resets the round's part while turn-wide totals and observations carry on, and the
 * small readers derive elapsed time, cancellation and the JSON observations from the current
 * state.
 */
#include "vertex/engine/turn_state.hpp"


#include <nlohmann/json.hpp>

#include "vertex/engine/turn_limits.hpp"

namespace kavro::vertex {

using nlohmann::json;

// What the turn keeps for itself when its caller shares none.
struct TurnState::Own {
  // These JSON values sit behind own_ because the header sees only the forward declaration of json
  // and can hold no more than references to them.
  json automatic_compaction;
  json grounding = json::array();
  json round_result;
  json round_calls = json::array();
  TurnPlanState plan_state;
  std::vector<json> public_progress;
  std::vector<json> inference_ledger;
  std::optional<std::string> adaptive_mission;
  std::uint64_t images_generated = 0;
  std::uint64_t videos_generated = 0;
  common::SteadyWaitClock clock;
};

// own_ is declared first and so is built first; the initialisers below may bind to its members.
// Each pointer is tested separately, so a caller can lend some objects and leave others null. Lent
// objects and turn_inputs itself must outlive this state.
TurnState::TurnState(TurnInputs& turn_inputs)
    : own_(std::make_unique<Own>()),
      inputs(turn_inputs),
      contents(turn_inputs.contents.mutable_value()),
      plan_state(turn_inputs.plan_state != nullptr ? *turn_inputs.plan_state : own_->plan_state),
      public_progress(turn_inputs.public_progress != nullptr ? *turn_inputs.public_progress : own_->public_progress),
      inference_ledger(turn_inputs.inference_ledger != nullptr ? *turn_inputs.inference_ledger
                                                               : own_->inference_ledger),
      adaptive_mission(turn_inputs.adaptive_mission != nullptr ? *turn_inputs.adaptive_mission
                                                               : own_->adaptive_mission),
      images_generated(turn_inputs.images_generated != nullptr ? *turn_inputs.images_generated
                                                               : own_->images_generated),
      videos_generated(turn_inputs.videos_generated != nullptr ? *turn_inputs.videos_generated
                                                               : own_->videos_generated),
      clock(turn_inputs.clock != nullptr ? *turn_inputs.clock : own_->clock),
      automatic_compaction(own_->automatic_compaction),
      grounding(own_->grounding),
      round_limit(kRoundLimit),
      round(own_->round_result, own_->round_calls) {
  // Gives steps a list to append to; the change also shows in the inputs, since contents is a
  // reference.
  if (contents.is_null()) contents = json::array();
  started_at = clock.now();
}

void TurnState::begin_round() {
  round.round_index = 0;
  round.context_tokens = 0;
  round.round_thinking_level.clear();
  round.has_root = false;
  round.action_requested = false;
  // A new buffer instead of a cleared one: whoever still holds the last round's pointer cannot
  // write into this round's text.
  round.round_text_buffer = std::make_shared<SharedText>();
  round.round_channel = EventChannel();
  round.round_result = nullptr;
  round.round_calls = json::array();
}

// Defined here because unique_ptr needs the complete Own to delete it.
TurnState::~TurnState() = default;

std::uint64_t TurnState::elapsed_ms() const {
  const auto elapsed = clock.now() - started_at;
  // A negative span cast to unsigned would become a huge number, so it counts as 0.
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void TurnState::send(const json& event) const { (void)on_event_channel_send(inputs.on_event, event); }

bool TurnState::cancelled() const { return inputs.cancel_flag != nullptr && inputs.cancel_flag->load(); }

json TurnState::observations_json() const {
  json list = json::array();
  for (const auto& operation : observations) {
    // An operation that yields no value is skipped, so the list can be shorter than observations.
    if (auto value = agent::operation_to_json_value(operation)) list.push_back(std::move(*value));
  }
  return list;
}

}  // namespace kavro::vertex
