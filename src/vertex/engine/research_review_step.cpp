/*
 * Decides whether a candidate answer is due for a research review and, if so, runs it. The check
 * reads the plan, the request and the pages observed; the run then gathers the turn's inputs into
 * one ReviewInput. A review that cannot start or does not finish is reported inside the run's
 * outcome, while the outer error comes from a plan that cannot be read.
 */
#include "vertex/engine/research_review_step.hpp"

#include "common/try.hpp"
#include "records/json_members.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/generation/turn_call_support.hpp"
#include "vertex/intent/request_phrases.hpp"
#include "vertex/research/research_review.hpp"
#include "vertex/research/review_waits.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// Whether the answer is reviewed: no long document in the plan, a request for deep research and
// at least two pages read.
std::expected<bool, std::string> research_review_due(const TurnState& state) {
  {
    // The inner block releases the plan's lock before the request and the pages are looked at, so
    // the lock is not held across the review either.
    auto plan = state.plan_state.lock();
    if (plan.poisoned()) return std::unexpected(std::string(kPlanBusyText));
    if (plan->managed_artifact.has_value()) return false;
  }
  return intent::is_deep_research_request(state.inputs.user_message) &&
         completed_web_read_count(state.observations) >= kResearchPagesNeeded;
}

}  // namespace

std::expected<std::optional<ResearchReviewRun>, std::string> run_research_review(TurnState& state, const json& answer) {
  if (!KAVRO_TRY(research_review_due(state))) return std::nullopt;
  TurnInputs& in = state.inputs;
  state.send(status_message(kStageReviewingCitations));
  // The outcome starts as the time-budget failure, so the expired-window branch below can return
  // the run as it stands, with zero tokens and a null draft.
  ResearchReviewRun run{std::unexpected(std::string(research::kReviewTimeBudget)), 0, nullptr};
  if (state.elapsed_ms() >= static_cast<std::uint64_t>(kDispatchWindow.count())) return run;
  if (in.cloud == nullptr) {
    run.outcome = std::unexpected(std::string(kSharedClientUnavailable));
    return run;
  }
  research::ReviewInput input;
  input.deadline = state.started_at + research::kReviewDeadlineAfterStart;
  input.access = research::ModelAccess{in.cloud.get(), &state.clock, in.access_token, in.model, in.cancel_flag.get()};
  input.objective = in.user_message.text;
  input.draft = records::text_or_empty(records::member(answer, "content"));
  input.operations = state.observations;
  // These pointers lead into run itself, so tokens and a draft written there reach the caller even
  // when the outcome is an error.
  input.token_total = &run.tokens;
  input.fallback_answer = &run.preserved_draft;
  input.tokens_used = state.turn_total_tokens;
  run.outcome = research::review_research(input);
  return run;
}

}  // namespace kavro::vertex
