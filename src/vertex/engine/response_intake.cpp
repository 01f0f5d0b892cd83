/*
 * Turns the outcome of one model call into the turn's next move. A failed call ends the turn
 * through `end`, as a partial report or as a failure. A result is first accounted in the shared
 * TurnState, then tried against a fixed order of cases: mission record, token limit, calls,
 * steering notes, pre-close review, final answer. A non-empty document_text means a cut answer is
 * being continued, and it changes several of these choices. Each way on that is not an end stores
 * the result in the round before returning.
 */
#include "vertex/engine/response_intake.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/saturating_add.hpp"
#include "common/utf8.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/receipts.hpp"
#include "records/json_members.hpp"
#include "vertex/engine/completion_checks.hpp"
#include "vertex/engine/stopped_answer.hpp"
#include "vertex/engine/cut_answers.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/evidence/function_refusals.hpp"
#include "vertex/evidence/partial_result_report.hpp"
#include "vertex/generation/finish_reason.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

// Copies the text while the buffer's lock is held, so the count, the hash and the kept words of a
// failed call all work on the same text.
std::string streamed_text(const TurnState& state) {
  auto text = state.round.round_text_buffer->lock();
  return *text;
}

RoundNext end_with(TurnResult& end, TurnResult result) {
  end = std::move(result);
  return RoundNext::end;
}

// Adds the model's message before the notes, so the next round reads them as replies to what it
// just said. The narration is cut to kNarrationCharacters, and an answer of nothing but whitespace
// yields none.
void steering_at_stop(TurnState& state, const json& result, const std::vector<std::string>& notes) {
  state.contents.push_back(model_message(member(result, "parts")));
  for (const auto& note : notes) state.contents.push_back(user_interjection_message(note));
  if (const json& content = member(result, "content"); content.is_string()) {
    const std::string_view trimmed = common::trim_unicode_whitespace(content.get_ref<const std::string&>());
    if (!trimmed.empty()) {
      const std::string narration(common::first_scalars(trimmed, kNarrationCharacters));
      state.public_progress.push_back(json{{"text", narration}});
      state.send(json{{"stage", narration}, {"kind", turn_event_kind::kNarration}});
    }
  }
  // A round that asked for an action streamed quietly, so there is no shown text to reset.
  if (!state.round.action_requested) state.send(json{{"stream_reset", true}});
  state.send(json{{"stage", kStageMessageReceived}, {"kind", turn_event_kind::kNarration}});
}

}  // namespace

// The turn's token total is left unchanged here, since a failed call brings no usage; the records
// say NOT_ESTIMATED instead of giving a guess.
RoundNext intake_failed_call(TurnState& state, const TurnError& failure, TurnResult& end) {
  const std::string& error = failure.text;
  const std::string streamed = streamed_text(state);
  const std::size_t characters = common::scalar_count(streamed);
  // The length is counted in Unicode scalars, not bytes, so "ñ" counts as one. Once a cut answer
  // is open, any length qualifies, even zero: the parts already gathered must not be lost with the
  // last one.
  if (characters >= kStreamedDocumentCharacters || !state.document_text.empty()) {
    state.document_text += streamed;
    state.inference_ledger.push_back(json{{"step", state.round.round_index},
                                          {"model", state.inputs.model},
                                          {"thinking", state.round.round_thinking_level},
                                          {"status", "PROVIDER_STREAM_INTERRUPTED"},
                                          {"public_text_sha256", common::sha256_hex(streamed)},
                                          {"public_text_characters", characters},
                                          {"usage", nullptr},
                                          {"unobserved_provider_usage", "NOT_ESTIMATED"},
                                          {"tool_proposals_dispatched", false}});
    json report = partial_outcome(state, kDocumentStreamInterrupted, state.round.context_tokens);
    report["model"] = state.inputs.model;
    report["thinking"] = state.round.round_thinking_level;
    report["error"] = error;
    report["unobserved_provider_usage"] = "NOT_ESTIMATED";
    return end_with(end, std::move(report));
  }
  // Without observations there is no work to report, and a cancelled turn must end as a stop, not
  // as a provider outage. with_kept_words decides whether the streamed text travels with the
  // failure.
  if (state.observations.empty() || state.cancelled()) {
    return end_with(end, std::unexpected(with_kept_words(state, failure, streamed)));
  }
  json report = partial_outcome(state, kProviderUnavailable, state.round.context_tokens);
  report["error"] = error;
  report["provider_unavailable"] = true;
  report["grounding"] = state.grounding;
  report["unobserved_provider_usage"] = "NOT_ESTIMATED";
  return end_with(end, std::move(report));
}

RoundNext intake_round_result(TurnState& state, json result, TurnResult& end) {
  RoundState& round = state.round;
  // A result without a usage count leaves the total as it was, yet the event below is still sent
  // with the running total. The saturating sum stays at the maximum instead of wrapping to a small
  // number.
  if (auto tokens = usage_total_tokens(member(result, "usage"))) {
    state.turn_total_tokens = common::saturating_add(state.turn_total_tokens, *tokens);
  }
  state.send(json{{"usage", state.turn_total_tokens}});

  const json& handoff = member(result, "native_source_handoff");
  // A handoff made no provider call, so its ledger entry has no model, usage or content hash.
  if (handoff.is_boolean() && handoff.get<bool>()) {
    state.inference_ledger.push_back(json{{"purpose", "NATIVE_COMPLETE_EXPLICIT_SOURCE_HANDOFF"},
                                          {"provider_call", false},
                                          {"step", round.round_index}});
  } else {
    const json& content = member(result, "content");
    state.inference_ledger.push_back(
        json{{"step", round.round_index},
             {"model", member(result, "model")},
             {"thinking", member(result, "thinking")},
             {"usage", member(result, "usage")},
             {"finish_reason", member(result, "finish_reason")},
             {"content_sha256", common::sha256_hex(content.is_string() ? content.get_ref<const std::string&>() : "")},
             {"tool_proposals", tool_proposal_call_names(member(result, "calls"))}});
  }
  if (const json& grounding = member(result, "grounding"); grounding.is_array()) {
    for (const json& entry : grounding) state.grounding.push_back(entry);
  }

  const json& calls = member(result, "calls");
  const auto finish = finish_reason_of(member(result, "finish_reason"));
  const bool max_tokens = finish == FinishReason::MAX_TOKENS;
  const bool stopped = finish == FinishReason::STOP;
  // The mission is recorded before the round's calls are stored or dispatched, so a failed record
  // stops the turn before they can act.
  if (state.adaptive_mission && state.inputs.agent_runtime != nullptr) {
    auto recorded = flow_control::adaptive_mission_record_input(*state.inputs.agent_runtime,
                                                                state.inputs.conversation_id, *state.adaptive_mission,
                                                                state.inputs.attachment_digests);
    if (!recorded) {
      // With no open document and no token-limit cut, the failure ends the turn plainly. Otherwise
      // there is long text worth keeping, and the turn ends with a partial report.
      if (state.document_text.empty() && !max_tokens) return end_with(end, turn_failed(recorded.error()));
      const json& content = member(result, "content");
      // Text that accompanies calls is left out of the document; it is joined when the round
      // carried text alone.
      if ((!calls.is_array() || calls.empty()) && content.is_string()) {
        state.document_text += content.get_ref<const std::string&>();
      }
      json report = partial_outcome(state, kDocumentTraceInterrupted, round.context_tokens);
      report["error"] = recorded.error();
      return end_with(end, std::move(report));
    }
  }
  // This is a copy, because `calls` refers into `result`, which is moved away below. After that
  // move the code relies on round_calls.
  round.round_calls = calls.is_array() ? calls : json::array();

  // The token limit is handled before any dispatch, since calls in a cut response may be
  // incomplete. They are answered as interrupted and never run; a cut without calls opens or
  // extends the continuation instead.
  if (max_tokens) {
    state.contents.push_back(model_message(member(result, "parts")));
    if (!round.round_calls.empty()) {
      state.contents.push_back(
          json{{"role", "user"}, {"parts", function_response_generation_interrupted(round.round_calls)}});
    } else {
      open_or_extend_continuation(state, result);
    }
    round.round_result = std::move(result);
    return RoundNext::next_round;
  }
  if (state.document_text.empty()) {
    if (!round.round_calls.empty()) {
      round.round_result = std::move(result);
      return RoundNext::dispatch;
    }
    // Steering notes are asked for when the model stopped by itself, without calls and with no cut
    // answer open. Any note turns what would have been the final answer into another round.
    if (stopped && state.inputs.agent_runtime != nullptr) {
      auto notes = flow_control::agent_take_steering_notes(*state.inputs.agent_runtime, state.inputs.conversation_id);
      if (!notes.empty()) {
        steering_at_stop(state, result, notes);
        round.round_result = std::move(result);
        return RoundNext::next_round;
      }
    }
  } else if (!round.round_calls.empty()) {
    // While a cut answer is being continued its calls are refused, so the next round can go on
    // with the text.
    refuse_calls_during_continuation(state, result);
    round.round_result = std::move(result);
    return RoundNext::next_round;
  }
  // The review comes before the continued answer is completed, so a further round still finds the
  // document open.
  if (request_pre_close_review(state, result)) {
    round.round_result = std::move(result);
    return RoundNext::next_round;
  }
  if (!state.document_text.empty()) complete_continued_answer(state, result);
  round.round_result = std::move(result);
  return RoundNext::final_answer;
}

}  // namespace kavro::vertex
