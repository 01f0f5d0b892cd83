#include "vertex/engine/agent_turn.hpp"

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/receipts.hpp"
#include "records/thinking_level.hpp"
#include "vertex/engine/answer_acceptance.hpp"
#include "vertex/engine/checkpoint_synthesis.hpp"
#include "vertex/engine/context_count.hpp"
#include "vertex/engine/decision_resumption.hpp"
#include "vertex/engine/deep_research_turn.hpp"
#include "vertex/engine/final_delivery.hpp"
#include "vertex/engine/model_calls.hpp"
#include "vertex/engine/response_intake.hpp"
#include "vertex/engine/tool_dispatch.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/evidence/exclusive_sources.hpp"
#include "vertex/intent/greeting.hpp"
#include "user_skills/skill_catalogue.hpp"

namespace kavro::vertex {

using nlohmann::json;
namespace thinking_level = records::thinking_level;

std::string round_thinking_level(std::string_view turn_level, std::uint32_t round_index, bool research_mode) {
  if (round_index == 0 || research_mode) return std::string(turn_level);
  if (turn_level == thinking_level::kHigh || turn_level == thinking_level::kMedium) {
    return std::string(thinking_level::kMedium);
  }
  return std::string(thinking_level::kLow);
}

namespace {

TurnResult with_error(json report, std::string_view error) {
  report["error"] = error;
  return report;
}

bool decide_action_requested(const TurnState& state) {
  if (!state.inputs.quiet_work_stream) return false;
  if (state.adaptive_mission.has_value()) return true;
  return state.inputs.requests_action;
}

// The round head: limits, stop, steering, the agent snapshot, the stage event and the round's
// channel. Nothing when the round's model call may go ahead.
std::optional<TurnResult> round_head(TurnState& state) {
  TurnInputs& in = state.inputs;
  RoundState& round = state.round;
  if (state.rounds_started >= state.round_limit) {
    return TurnResult(partial_outcome(state, kTurnLimit, state.official_context_tokens));
  }
  state.begin_round();
  round.round_index = state.rounds_started;
  state.rounds_started += 1;

  if (round.round_index == 0 && !in.resume_after_decision && state.automatic_compaction.is_null()) {
    round.context_tokens = state.official_context_tokens;
  } else {
    auto count = count_turn_tokens(state, state.contents, &in.written_contents);
    if (!count) {
      if (state.document_text.empty()) return TurnResult(turn_failed(count.error()));
      return with_error(partial_outcome(state, kDocumentTokenCountInterrupted, state.official_context_tokens),
                        count.error());
    }
    round.context_tokens = *count;
  }
  if (round.context_tokens >= kContextCheckpointTokens) {
    return TurnResult(partial_outcome(state, kContextCheckpointRequired, round.context_tokens));
  }

  round.round_thinking_level = round_thinking_level(in.thinking_level, round.round_index, in.research_mode);
  const std::uint64_t reserve =
      round.round_thinking_level == thinking_level::kHigh ? kOutputReserveHigh : kOutputReserve;
  const std::uint64_t elapsed = state.elapsed_ms();
  const std::uint64_t needed =
      common::saturating_add(common::saturating_add(round.context_tokens, state.turn_total_tokens), reserve);
  const bool envelope_holds = round.round_index <= kLastRoundIndex &&
                              elapsed < static_cast<std::uint64_t>(kDispatchWindow.count()) &&
                              needed <= kTokenEnvelope;
  if (!envelope_holds) {
    if (!state.document_text.empty()) {
      return TurnResult(partial_outcome(state, kResourceEnvelopeReached, round.context_tokens));
    }
    if (elapsed >= static_cast<std::uint64_t>(kTimeCheckpoint.count())) {
      return TurnResult(partial_outcome(state, kTimeCheckpointRequired, round.context_tokens));
    }
    return TurnResult(checkpoint_synthesis(state));
  }

  if (state.cancelled()) {
    if (in.agent_runtime != nullptr) flow_control::agent_cancel_chat(in.agent_runtime->cancellation, in.conversation_id);
    if (state.document_text.empty()) return TurnResult(turn_stopped(kOperationStopped));
    return TurnResult(partial_outcome(state, kDocumentGenerationCancelled, round.context_tokens));
  }

  if (in.agent_runtime != nullptr) {
    for (const auto& note : flow_control::agent_take_steering_notes(*in.agent_runtime, in.conversation_id)) {
      state.contents.push_back(user_interjection_message(note));
      state.send(json{{"stage", kStageMessageReceived}, {"kind", turn_event_kind::kNarration}});
    }
    auto snapshot = flow_control::agent_snapshot(*in.agent_runtime, in.conversation_id);
    if (!snapshot) {
      if (state.document_text.empty()) return TurnResult(turn_failed(snapshot.error()));
      return with_error(partial_outcome(state, kDocumentScopeStateInterrupted, round.context_tokens),
                        snapshot.error());
    }
    round.has_root = snapshot->root.has_value();
  }

  state.send(json{{"stage", state.observations.empty() ? kStageThinking : kStageAnalysingObserved},
                  {"kind", turn_event_kind::kStatus}});
  round.action_requested = decide_action_requested(state);
  round.round_channel = recording_channel(round.round_text_buffer,
                                          round.action_requested ? silent_channel() : in.on_event);
  return std::nullopt;
}

// The catalogue of reusable skills, added to the person's message so that every round knows
// which skills exist; not for a greeting, nor at the two lightest thinking levels.
std::optional<TurnResult> add_skill_catalogue(TurnState& state) {
  const TurnInputs& in = state.inputs;
  if (!in.storage_root || in.thinking_level == thinking_level::kLow || in.thinking_level == thinking_level::kMinimal ||
      intent::vertex_is_greeting_only(state.contents)) {
    return std::nullopt;
  }
  const std::string catalogue = user_skills::skill_catalog_json_for_model(*in.storage_root);
  if (catalogue.empty()) return std::nullopt;
  if (auto error = append_to_last_message(state.contents, catalogue, kPartsInvalid)) {
    return TurnResult(turn_failed(*error));
  }
  return std::nullopt;
}

// Turn start after the context checks: the evidence of a turn resumed after a decision; deep
// research (new, or resumed after the person decided on its reads), which ends the turn with its
// report, its wait for that decision or its error, or, when too few pages could be read, starts
// the loop told to search again; the skill catalogue; then the limits of the loop.
std::optional<TurnResult> turn_start(TurnState& state) {
  TurnInputs& in = state.inputs;
  if (auto end = turn_start_context(state)) return end;
  if (auto end = resume_after_decision_step(state)) return end;
  state.started_at = state.clock.now();
  const bool research_runs = !in.resume_after_decision || in.resumed_research_notes.has_value();
  if (in.deep_research && !in.has_workspace_root && research_runs && in.storage_root) {
    if (auto end = deep_research_turn_start(state)) return end;
    if (auto error = append_to_last_message(state.contents, kDeepResearchFallback, kPartsInvalid)) {
      return TurnResult(turn_failed(*error));
    }
  }
  if (auto end = add_skill_catalogue(state)) return end;
  state.rounds_started = 0;
  state.round_limit = kRoundLimit;
  return std::nullopt;
}

// In research mode without a folder or attachments, once every page the person named was read and
// nothing else was done, the round does not ask the model: the turn takes a checkpoint that hands
// the pages over to the report.
std::optional<nlohmann::json> exclusive_source_handoff(TurnState& state) {
  const TurnInputs& in = state.inputs;
  if (!in.research_mode || state.round.has_root || !in.attachment_digests.empty() ||
      !is_exclusive_source_request(in.user_message.text, state.observations)) {
    return std::nullopt;
  }
  state.send(nlohmann::json{{"stage", kStageExclusiveHandoff}});
  return nlohmann::json{
      {"role", "assistant"},
      {"model", in.model},
      {"thinking", state.round.round_thinking_level},
      {"usage", {{"totalTokenCount", 0}}},
      {"content",
       "# Investigación — síntesis pendiente\n\nLas fuentes solicitadas se recuperaron mediante operaciones nativas. "
       "Falta elaborar y contrastar el informe completo; este checkpoint no contiene todavía conclusiones."},
      {"parts", nlohmann::json::array()},
      {"calls", nlohmann::json::array()},
      {"finish_reason", "STOP"},
      {"verification", "GENERATED_UNVERIFIED"},
      {"native_source_handoff", true}};
}

// The turn from its start checks through its rounds.
TurnResult run_turn_rounds(TurnState& state) {
  TurnInputs& inputs = state.inputs;
  if (!state.contents.is_array()) return turn_failed(std::string(kContextAbsent));
  if (auto end = turn_start(state)) return std::move(*end);
  for (;;) {
    if (auto end = round_head(state)) return std::move(*end);
    RoundState& round = state.round;
    const ModelSwitches switches{
        .offer_tools = round.has_root || inputs.research_mode || !intent::vertex_is_greeting_only(state.contents),
        .search_only = false,
        .all_capabilities = round.has_root,
    };
    std::optional<nlohmann::json> handoff = exclusive_source_handoff(state);
    TurnResult answer = handoff ? TurnResult(std::move(*handoff))
                                : round_model_call(state, state.contents, round.round_thinking_level, round.round_channel,
                                                   round.round_text_buffer, switches, &inputs.written_contents);
    TurnResult end;
    const RoundNext next =
        answer ? intake_round_result(state, std::move(*answer), end) : intake_failed_call(state, answer.error(), end);
    switch (next) {
      case RoundNext::end:
        return end;
      case RoundNext::final_answer: {
        TurnResult accepted_end;
        const AcceptanceNext accepted = accept_candidate_answer(state, accepted_end);
        if (accepted == AcceptanceNext::end) return accepted_end;
        if (accepted == AcceptanceNext::deliver) return deliver_final_answer(state);
        break;
      }
      case RoundNext::dispatch:
        if (auto end = dispatch_round_calls(state)) return std::move(*end);
        break;
      case RoundNext::next_round:
        break;
    }
  }
}

}  // namespace

TurnResult run_agent_turn(TurnInputs& inputs) {
  TurnState state(inputs);
  TurnResult result = run_turn_rounds(state);
  // A step that looked at the stop flag itself (a research or review call, the reading of
  // candidate sources) passes on its failure's text; the flag says the turn was stopped.
  if (!result && state.cancelled()) result.error().end = TurnEnd::Stopped;
  return result;
}

}  // namespace kavro::vertex
