/*
 * Adapts the turn's state to the tool functions and their results back to what the dispatch
 * expects. A step builds a context from the state, runs the tool and sorts the result into an
 * answer for the model or an error that ends the turn. Without an agent runtime no tool runs, and
 * the model gets the unavailable answer instead.
 */
#include "gateway/vertex/engine/tool_routes.hpp"

#include <nlohmann/json.hpp>

#include "gateway/vertex/engine/turn_limits.hpp"
#include "gateway/vertex/engine_tools/tool_step_context.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// Dereferences the agent runtime, so callers check it for null first.
ToolStepContext context_of(TurnState& state) {
  return ToolStepContext{
      .conversation_id = state.inputs.conversation_id,
      .user_message = state.inputs.user_message,
      .on_event = state.inputs.on_event,
      .plan_state = state.plan_state,
      .agent_runtime = *state.inputs.agent_runtime,
      .adaptive_mission = state.adaptive_mission,
      .observations = state.observations,
      .public_progress = state.public_progress,
      .approval_pending = state.approval_pending,
      .official_context_tokens = state.official_context_tokens,
      .turn_total_tokens = state.turn_total_tokens,
      .automatic_compaction = state.automatic_compaction,
      .round_result = state.round.round_result,
  };
}

// An error becomes the turn's own result, beside a null answer; a success carries the answer and
// no turn result, which lets the turn go on.
ToolStepOutcome outcome_of(ToolStepResult result) {
  if (!result) return ToolStepOutcome{json(nullptr), TurnResult(std::unexpected(std::move(result.error())))};
  return ToolStepOutcome{std::move(*result), std::nullopt};
}

using ToolStep = ToolStepResult (*)(ToolStepContext&, const json&);

// A missing runtime is reported as a tool answer and not as an error, so it does not end the turn.
ToolStepOutcome run_step(TurnState& state, ToolStep step, const json& args) {
  if (state.inputs.agent_runtime == nullptr) return ToolStepOutcome{unavailable_tool_result(), std::nullopt};
  ToolStepContext context = context_of(state);
  return outcome_of(step(context, args));
}

}  // namespace

json unavailable_tool_result() { return json{{"status", "NOT_DISPATCHED"}, {"error", kToolUnavailable}}; }

ToolStepOutcome run_plan_step(TurnState& state, const json& args) { return run_step(state, run_plan_tool, args); }
ToolStepOutcome run_operation_step(TurnState& state, const json& args) {
  return run_step(state, run_operation_tool, args);
}
ToolStepOutcome run_mission_step(TurnState& state, const json& args) {
  return run_step(state, run_mission_tool, args);
}

// Nothing returned means the turn continues and one message has been appended to the contents; a
// value is the turn's final result, and then the contents are left alone here.
std::optional<TurnResult> run_question_batch(TurnState& state, const json& args) {
  if (state.inputs.agent_runtime == nullptr) {
    // The answer takes the shape of a function response under the tool's name, so the model can
    // match it to its call.
    state.inputs.contents.push_back(json{
        {"role", "user"},
        {"parts", json::array({json{{"functionResponse",
                                     {{"name", "kavro_question"}, {"response", unavailable_tool_result()}}}}})}});
    return std::nullopt;
  }
  ToolStepContext context = context_of(state);
  QuestionStepOutcome outcome = run_question_tool(context, args);
  if (outcome.turn_result) return TurnResult(std::move(*outcome.turn_result));
  state.inputs.contents.push_back(std::move(outcome.refusal_message));
  return std::nullopt;
}

}  // namespace kavro::vertex
