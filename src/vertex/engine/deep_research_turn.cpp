#include "vertex/engine/deep_research_turn.hpp"

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/engine/journal_clock.hpp"
#include "vertex/engine_tools/candidate_sources.hpp"
#include "vertex/research/deep_research.hpp"

namespace kavro::vertex {

using nlohmann::json;

std::optional<TurnResult> deep_research_turn_start(TurnState& state) {
  TurnInputs& in = state.inputs;
  if (in.cloud == nullptr) return TurnResult(turn_failed(std::string(kSharedClientUnavailable)));
  // Without the agent runtime no page can be read as the agent's own: the loop searches instead.
  if (in.agent_runtime == nullptr) return std::nullopt;
  research::DeepResearchContext context;
  context.access = research::ModelAccess{in.cloud.get(), &state.clock, in.access_token, in.model, in.cancel_flag.get()};
  context.wall_clock = journal_clock(in.agent_runtime.get());
  context.request = in.user_message.text;
  context.conversation_id = in.conversation_id;
  context.storage_root = *in.storage_root;
  context.channel = in.on_event;
  context.runtime = in.agent_runtime;
  context.plan = &state.plan_state;
  context.operations = &state.observations;
  context.public_progress = &state.public_progress;
  context.inference_ledger = &state.inference_ledger;
  context.grounding = &state.grounding;
  context.turn_total_tokens = &state.turn_total_tokens;
  context.read_candidates = [&state](const std::vector<json>& candidates) -> std::expected<research::PagesRead, std::string> {
    TurnInputs& inputs = state.inputs;
    CandidateReading read = KAVRO_TRY(read_candidate_sources(
        state.adaptive_mission, inputs.agent_runtime, inputs.conversation_id, candidates, inputs.on_event,
        inputs.cancel_flag, state.observations, state.public_progress, inputs.post_blocking));
    return research::PagesRead{std::move(read.pages), read.pages_not_read};
  };

  research::DeepResearchOutcome outcome = research::run_deep_research(context);
  switch (outcome.kind) {
    case research::DeepResearchOutcome::Kind::Done:
      outcome.message["official_context_tokens"] = state.official_context_tokens;
      outcome.message["automatic_compaction"] = state.automatic_compaction;
      return TurnResult(std::move(outcome.message));
    case research::DeepResearchOutcome::Kind::Failed:
      return TurnResult(turn_failed(std::move(outcome.error)));
    case research::DeepResearchOutcome::Kind::NotApplicable:
      break;
  }
  return std::nullopt;
}

}  // namespace kavro::vertex
