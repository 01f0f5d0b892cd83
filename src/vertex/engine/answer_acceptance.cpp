/*
 * Runs a candidate answer through a fixed chain of gates and stops at the first one that ends the
 * turn or asks for another round. The gates share one JSON object, `state.round.round_result`, and
 * edit it in place, so each sees what the earlier ones wrote. A gate that wants a better answer
 * appends the rejected one and an instruction to `state.contents`; a gate that ends the turn fills
 * `end`. Storing an attached report comes last because the research review and the diff binding
 * can still change the text.
 */
#include "vertex/engine/answer_acceptance.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/saturating_add.hpp"
#include "flow_control/answer_binding.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "vertex/engine/completion_checks.hpp"
#include "vertex/engine/research_review_step.hpp"
#include "vertex/engine/report_artifact.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine_tools/turn_operation_checks.hpp"
#include "vertex/research/research_quality.hpp"
#include "vertex/research/research_review.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

inline constexpr std::string_view kPartialNativeDiffEvidence = "PARTIAL_NATIVE_DIFF_EVIDENCE";

// Failed or unfinished writes do not count. When this is false the diff binding is skipped
// altogether.
bool wrote_a_file(const TurnState& state) {
  return std::any_of(state.observations.begin(), state.observations.end(), [](const agent::Operation& operation) {
    const std::string& capability = operation.proposal.capability;
    return operation.status == records::OperationStatus::COMPLETED &&
           (capability == records::capability::kReport || capability == records::capability::kWriteFile);
  });
}

// `content` is what the checks here read and `parts` is what goes back to the model, so both must
// be set to the same text. Earlier parts are all dropped.
void set_text(json& answer, const std::string& text) {
  answer["content"] = text;
  answer["parts"] = json::array({json{{"text", text}}});
}

// Sends the answer back to the model with the instruction.
void repair(TurnState& state, const json& answer, std::string instruction) {
  // The rejected answer goes in before the instruction, so that the model reads the instruction as
  // a reply to it.
  state.contents.push_back(model_message(member(answer, "parts")));
  state.contents.push_back(user_text_message(instruction));
}

// The research review's outcome: sources the reviewer found off the topic send the answer back
// once; any other outcome is written into the answer (an earlier full draft the review kept
// replaces a failed review's answer). Nothing when the answer goes on to the next check.
std::optional<AcceptanceNext> take_research_review(TurnState& state, json& answer, TurnResult& end) {
  // The result has three layers: an outer error ends the turn, an empty value means there is no
  // review to take in, and a run that did take place may still carry a failed outcome.
  auto review = run_research_review(state, answer);
  if (!review) {
    end = turn_failed(std::move(review.error()));
    return AcceptanceNext::end;
  }
  if (!*review) return std::nullopt;
  ResearchReviewRun& run = **review;
  // The flag is kept in the turn's state and not in the round's, so a second off-topic verdict in
  // a later round falls through and is recorded on the answer.
  if (!run.outcome && run.outcome.error() == research::kRelevanceFailed && !state.relevance_repair_used) {
    state.relevance_repair_used = true;
    // This path returns before `research_quality_metadata`, which is otherwise handed the review's
    // tokens, so they are added to the turn's total here.
    state.turn_total_tokens = common::saturating_add(state.turn_total_tokens, run.tokens);
    repair(state, answer,
           std::string(kRelevanceRepairOpening) + state.inputs.user_message.text + std::string(kRelevanceRepairClosing));
    return AcceptanceNext::next_round;
  }
  // A reviewer's verdict that the sources are off the topic is no draft of the report.
  const bool draft_is_verdict = records::text_or_empty(member(run.preserved_draft, "content"))
                                    .find(research::kRelevanceFailed) != std::string_view::npos;
  // The draft is put in before the quality metadata is written, so that the metadata lands on the
  // answer that is kept.
  if (!run.outcome && !draft_is_verdict) model_turn_record(answer, run.preserved_draft);
  research::research_quality_metadata(answer, run.outcome, run.tokens, state.turn_total_tokens);
  return std::nullopt;
}

// Nothing when the answer goes on to the next check; next_round after a repair request.
std::optional<AcceptanceNext> bind_native_diffs(TurnState& state, json& answer) {
  if (!wrote_a_file(state) || state.inputs.agent_runtime == nullptr) return std::nullopt;
  auto bound = flow_control::agent_bind_chat_operations(*state.inputs.agent_runtime, state.inputs.conversation_id,
                                                        records::text_or_empty(member(answer, "content")));
  if (bound) {
    if (bound->operations.empty()) return std::nullopt;
    // The digest is taken from the bound text, the same text `set_text` stores next. A step added
    // between the two that alters the text would make the digest disagree with the content.
    answer["native_diff_binding"] = json{{"final_sha256", common::sha256_hex(bound->text)},
                                         {"source_operations", bound->operations}};
    set_text(answer, bound->text);
    return std::nullopt;
  }
  // With a limit of 2, the first and second refusals raise the counter to 1 and 2 and send the
  // answer back; the third finds 2 < 2 false and falls through to the partial marking.
  if (state.diff_repairs < kDiffRepairLimit) {
    state.diff_repairs += 1;
    repair(state, answer, std::string(kDiffRepairOpening) + bound.error() + std::string(kDiffRepairClosing));
    return AcceptanceNext::next_round;
  }
  // Out of repairs, the answer is not held back: it goes on to the next gate with the refusal's
  // text beside it.
  answer["verification"] = kPartialNativeDiffEvidence;
  answer["diff_binding_error"] = bound.error();
  return std::nullopt;
}

// Nothing when the answer may be delivered; otherwise the turn's result.
std::optional<json> rewrite_managed_report(TurnState& state, json& answer) {
  // An answer without an attached artifact has nothing to store again. A refusal moves the answer
  // out into the partial result, so the caller must not read it afterwards.
  if (!member(answer, "generated_artifact").is_object() || state.inputs.agent_runtime == nullptr) return std::nullopt;
  auto refused = report_artifact_from_content(answer, state.inputs.storage_root, *state.inputs.agent_runtime,
                                              state.inputs.conversation_id, state.adaptive_mission);
  if (!refused) return std::nullopt;
  return report_not_stored(state, std::move(answer), std::move(*refused));
}

}  // namespace

AcceptanceNext accept_candidate_answer(TurnState& state, TurnResult& end) {
  json& answer = state.round.round_result;
  // An answer that is not an object has no members to check and is delivered as it stands.
  if (!answer.is_object()) return AcceptanceNext::deliver;
  if (auto ended = deliver_requested_report(state, answer)) {
    end = std::move(*ended);
    // `answer` is a reference to this value and may have been moved from. Setting it to null
    // leaves `end` as the sole result of the turn.
    state.round.round_result = nullptr;
    return AcceptanceNext::end;
  }
  switch (check_mission_completion(state, answer, end)) {
    case CompletionNext::end:
      state.round.round_result = nullptr;
      return AcceptanceNext::end;
    case CompletionNext::next_round:
      return AcceptanceNext::next_round;
    case CompletionNext::go_on:
      break;
  }
  if (auto next = take_research_review(state, answer, end)) {
    if (*next == AcceptanceNext::end) state.round.round_result = nullptr;
    return *next;
  }
  // Binding asks for another round or lets the answer pass; it does not end the turn, so
  // `round_result` needs no reset here.
  if (auto next = bind_native_diffs(state, answer)) return *next;
  if (auto partial = rewrite_managed_report(state, answer)) {
    end = std::move(*partial);
    state.round.round_result = nullptr;
    return AcceptanceNext::end;
  }
  return AcceptanceNext::deliver;
}

}  // namespace kavro::vertex
