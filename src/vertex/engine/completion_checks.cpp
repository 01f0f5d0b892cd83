/*
 * Decides whether a candidate answer may close the turn, needs another round or must be marked as
 * partial. For another round, the answer and a request are appended to `state.contents`; for a
 * partial one, the verification and the missing evidence are written into the answer itself.
 * `accept_candidate_answer` calls `deliver_requested_report` before `check_mission_completion`, so
 * a requested report is stored before the mission's gaps are looked at. The flag, the counter and
 * the gap state that limit repeated requests live in the turn's state and carry over from round to
 * round.
 */
#include "vertex/engine/completion_checks.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "flow_control/adaptive_missions.hpp"
#include "managed_reports/file_format_words.hpp"
#include "records/json_members.hpp"
#include "records/turn_verification.hpp"
#include "response_delivery/delivery_decision.hpp"
#include "response_delivery/repair_progress.hpp"
#include "vertex/engine/report_artifact.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine_tools/turn_operation_checks.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/text_budgets.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/generation/finish_reason.hpp"
#include "vertex/generation/turn_call_support.hpp"
#include "vertex/intent/request_phrases.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

// Gaps "a" and "b" give the opening, "a; b" and the closing.
std::string mission_gaps_text(const std::vector<std::string>& gaps) {
  std::string text(kMissionGapsOpening);
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (i > 0) text += "; ";
    text += gaps[i];
  }
  text += kMissionGapsClosing;
  return text;
}

// Matches by substring, so a blocker inside a longer sentence counts, and one such gap is enough
// for the whole list.
bool names_permission_blocker(const std::vector<std::string>& gaps) {
  return std::ranges::any_of(gaps, [](const std::string& gap) {
    return std::ranges::any_of(kPermissionBlockers,
                               [&](std::string_view blocker) { return gap.find(blocker) != std::string::npos; });
  });
}

void mark_outstanding(json& answer, std::string_view verification, const std::vector<std::string>& gaps) {
  answer["verification"] = verification;
  answer["outstanding_evidence"] = gaps;
}

}  // namespace

// Returns false without touching the contents unless every condition holds: no review requested
// yet, no document text, a normal stop, and a completed write that is not plain text. The flag is
// set before the request goes out, so the next answer is not sent back by this check again.
bool request_pre_close_review(TurnState& state, const json& result) {
  if (state.review_request_sent || !state.document_text.empty()) return false;
  if (finish_reason_of(member(result, "finish_reason")) != FinishReason::STOP) return false;
  if (!has_completed_non_text_write(state.observations, state.delegation_used)) return false;
  state.review_request_sent = true;
  state.contents.push_back(model_message(member(result, "parts")));
  state.contents.push_back(
      user_text_message(std::string(kPreCloseReviewRequest) + " " + state.inputs.user_message.text));
  state.send(json{{"stream_reset", true}});
  state.send(narration_message(kStageFinalSelfCheck));
  return true;
}

// Takes the answer by value so that callers can move it in. The artifact entry is erased because
// the answer must not point to a report that was refused. Operations, tokens and grounding are
// added here because the callers use the result directly as the turn's outcome.
json report_not_stored(const TurnState& state, json answer, std::string error) {
  answer.erase("generated_artifact");
  answer["verification"] = records::enum_name(records::TurnVerification::PARTIAL_MANAGED_ARTIFACT);
  answer["artifact_error"] = std::move(error);
  answer["operations"] = state.observations_json();
  answer["turn_total_tokens"] = state.turn_total_tokens;
  answer["grounding"] = state.grounding;
  return answer;
}

std::optional<TurnResult> deliver_requested_report(TurnState& state, json& answer) {
  {
    // The inner block releases the plan's lock before the report is stored, so that work does not
    // run under it. A poisoned lock ends the turn with an error, and a managed artifact already in
    // the plan means there is nothing to deliver.
    auto plan = state.plan_state.lock();
    if (plan.poisoned()) return TurnResult(turn_failed(std::string(kPlanBusyText)));
    if (plan->managed_artifact.has_value()) return std::nullopt;
  }
  const std::string& request = state.inputs.user_message.text;
  const json& content = member(answer, "content");
  const std::optional<std::string_view> text =
      content.is_string() ? std::optional<std::string_view>(content.get_ref<const std::string&>()) : std::nullopt;
  // An explicit request for a file or a long text is enough for the bracketed part; the other four
  // conditions must all hold. A research request that names a file but has too few completed page
  // reads therefore gets no report here.
  const bool due = intent::is_deep_research_request(state.inputs.user_message) && !state.round.has_root &&
                   managed_reports::text_mentions_file_name(request) &&
                   (response_delivery::explicit_file_request_detect(request) || text_over_12000_chars(text)) &&
                   completed_web_read_count(state.observations) >= kResearchPagesNeeded;
  if (!due || state.inputs.agent_runtime == nullptr) return std::nullopt;
  auto refused = report_artifact_from_content(answer, state.inputs.storage_root, *state.inputs.agent_runtime,
                                              state.inputs.conversation_id, state.adaptive_mission);
  // Success also returns nothing: the answer goes on to the remaining checks, and only a refusal
  // ends the turn.
  if (!refused) return std::nullopt;
  return TurnResult(report_not_stored(state, std::move(answer), std::move(*refused)));
}

// The branches run in order of precedence: a permission block, then a failed operation with no
// later success, then gaps that can still be worked on, and last gaps that have stopped changing.
// The first and last let the answer go on marked as partial; the second does so once its repairs
// are used up.
CompletionNext check_mission_completion(TurnState& state, json& answer, TurnResult& end) {
  if (!state.adaptive_mission || state.inputs.agent_runtime == nullptr) return CompletionNext::go_on;
  const std::string_view content = records::text_or_empty(member(answer, "content"));
  auto gaps = flow_control::adaptive_mission_trace_review(*state.inputs.agent_runtime, state.inputs.conversation_id,
                                                          *state.adaptive_mission, content);
  if (!gaps) {
    end = turn_failed(std::move(gaps.error()));
    return CompletionNext::end;
  }
  if (gaps->empty()) return CompletionNext::go_on;
  // Appended for every non-empty list of gaps, so the contents hold this exchange even on the
  // branches that go on instead of starting a round.
  state.contents.push_back(model_message(member(answer, "parts")));
  state.contents.push_back(user_text_message(mission_gaps_text(*gaps)));
  // Tested before the repair counter, so a permission block uses up no repair attempt.
  if (names_permission_blocker(*gaps)) {
    mark_outstanding(answer, records::enum_name(records::TurnVerification::PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION), *gaps);
    return CompletionNext::go_on;
  }
  if (is_failed_after_last_success(state.observations)) {
    // The counter rises only in this branch; rounds requested further down for other gaps do not
    // use it up. At the limit the answer goes on with its gaps listed.
    if (state.repair_attempts >= kRepairRoundLimit) {
      mark_outstanding(answer, records::enum_name(records::TurnVerification::PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION), *gaps);
      return CompletionNext::go_on;
    }
    ++state.repair_attempts;
    if (!state.round.action_requested) state.send(json{{"stream_reset", true}});
    state.send(narration_message(kStageChecksOwed));
    return CompletionNext::next_round;
  }
  // Sets the current gaps and operations against the state kept from earlier rounds. The model
  // gets another round until the situation repeats, which is what ends this loop, as no counter is
  // kept here.
  if (!response_delivery::repair_state_repeated(state.gap_state, *gaps, state.observations)) {
    if (!state.round.action_requested) state.send(json{{"stream_reset", true}});
    return CompletionNext::next_round;
  }
  mark_outstanding(answer, records::enum_name(records::TurnVerification::PARTIAL_UNRESOLVED_EVIDENCE), *gaps);
  answer["recovery_checkpoint"] = json{{"automatic_effect_retry", false},
                                       {"draft_preserved", true},
                                       {"reason", response_delivery::kTextOnlyRepairsReason}};
  // The draft is kept whole below the heading and the note. `content` is a view into the answer,
  // so the new text must be complete before the member it points to is replaced.
  std::string partial(kUnresolvedEvidenceHeading);
  partial += "\n\n";
  partial += kUnresolvedEvidenceNote;
  partial += "\n\n";
  partial += content;
  answer["content"] = std::move(partial);
  return CompletionNext::go_on;
}

}  // namespace kavro::vertex
