/*
 * Adapts the turn's state to the interface each tool expects and brings the tools' results back to
 * the dispatcher. Most steps go through run_step, which supplies a ToolStepContext and turns a
 * tool's failure into the end of the turn. Loading and saving skills and delegating build their
 * own access objects and always let the turn go on. A missing runtime or connection that a tool
 * needs is answered with a result the model can read, not with a failure.
 */
#include "vertex/engine/tool_routes.hpp"

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine_tools/skill_tools.hpp"
#include "vertex/engine_tools/delegate_tool.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"
#include "vertex/generation/tool_name.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// Dereferences agent_runtime, so every caller must have ruled out null first; run_step and
// run_question_batch both do.
ToolStepContext context_of(TurnState& state) {
  return ToolStepContext{
      .conversation_id = state.inputs.conversation_id,
      .user_message = state.inputs.user_message.text,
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

using ToolStep = ToolStepResult (*)(ToolStepContext&, const json&);

// A null runtime answers the call and keeps the turn alive, whereas an error returned by the step
// leaves through KAVRO_TRY, ends the turn and sets no response.
std::optional<TurnResult> run_step(TurnState& state, ToolStep step, const json& args, json& response) {
  if (state.inputs.agent_runtime == nullptr) {
    response = unavailable_tool_result();
    return std::nullopt;
  }
  ToolStepContext context = context_of(state);
  response = KAVRO_TRY(as_turn_failure(step(context, args)));
  return std::nullopt;
}

// The user skills of the turn's private folder; records are stamped by the cloud connection's
// clock, or `fallback` without one.
SkillStoreAccess skill_store_of(const TurnState& state, const common::WallClock& fallback) {
  const TurnInputs& in = state.inputs;
  return SkillStoreAccess{in.storage_root, in.cloud ? in.cloud->clock() : fallback, in.confirm};
}

}  // namespace

json unavailable_tool_result() { return json{{"status", "NOT_DISPATCHED"}, {"error", kToolUnavailable}}; }

std::optional<TurnResult> run_plan_step(TurnState& state, const json& args, json& response) {
  return run_step(state, run_plan_tool, args, response);
}
std::optional<TurnResult> run_operation_step(TurnState& state, const json& args, json& response) {
  return run_step(state, run_operation_tool, args, response);
}
std::optional<TurnResult> run_mission_step(TurnState& state, const json& args, json& response) {
  return run_step(state, run_mission_tool, args, response);
}
std::optional<TurnResult> run_source_step(TurnState& state, const json& args, json& response) {
  return run_step(state, run_source_tool, args, response);
}

// Needs no agent runtime, unlike the steps that use run_step, so skills can be loaded when the
// runtime is null.
std::optional<TurnResult> run_skill_load_step(TurnState& state, const json& args, json& response) {
  // A named local, so the fallback clock lives until the tool call that uses it has returned.
  const common::SystemWallClock system_clock;
  response = run_skill_load_tool(skill_store_of(state, system_clock), args);
  return std::nullopt;
}
std::optional<TurnResult> run_skill_save_step(TurnState& state, const json& args, json& response) {
  const common::SystemWallClock system_clock;
  // Saving also receives the event channel, which loading does without. Its result goes back to
  // the model whatever it says; nothing here ends the turn.
  response = run_skill_save_tool(state.inputs.on_event, skill_store_of(state, system_clock), args);
  return std::nullopt;
}
// Running a skill's procedure, in contrast to loading or saving one, needs the runtime and can end
// the turn with a failure.
std::optional<TurnResult> run_skill_procedure_step(TurnState& state, const json& args, json& response) {
  return run_step(state, run_skill_procedure_tool, args, response);
}
std::optional<TurnResult> run_delegate_step(TurnState& state, const json& args, json& response) {
  TurnInputs& in = state.inputs;
  // Delegation needs both the runtime and the cloud connection, so run_step's check of the runtime
  // alone would not be enough.
  if (in.agent_runtime == nullptr || in.cloud == nullptr) {
    response = unavailable_tool_result();
    return std::nullopt;
  }
  // The scope carries the turn's own cancel flag, token total and observations, so the delegate is
  // run as part of this turn and not as a separate one.
  DelegationScope scope{.agent_runtime = in.agent_runtime,
                        .conversation_id = in.conversation_id,
                        .cloud = in.cloud,
                        .access_token = in.access_token,
                        .model = in.model,
                        .cancel_flag = in.cancel_flag,
                        .on_event = in.on_event,
                        .adaptive_mission = state.adaptive_mission,
                        .post_blocking = in.post_blocking,
                        .delegation_used = state.delegation_used,
                        .turn_total_tokens = state.turn_total_tokens,
                        .observations = state.observations};
  response = run_delegate_tool(scope, args);
  return std::nullopt;
}

// The dispatcher returns this function's result directly and builds no batch response for it, so
// whenever the turn goes on, the answer to the question call must be appended here.
std::optional<TurnResult> run_question_batch(TurnState& state, const json& args) {
  if (state.inputs.agent_runtime == nullptr) {
    state.contents.push_back(json{
        {"role", "user"},
        {"parts", json::array({json{{"functionResponse",
                                     {{"name", tool_name::kQuestion}, {"response", unavailable_tool_result()}}}}})}});
    return std::nullopt;
  }
  ToolStepContext context = context_of(state);
  QuestionStepOutcome outcome = run_question_tool(context, args);
  // A turn result ends the turn. Without one the question was refused, and the refusal becomes the
  // next message so that the model can continue.
  if (outcome.turn_result) return TurnResult(std::move(*outcome.turn_result));
  state.contents.push_back(std::move(outcome.refusal_message));
  return std::nullopt;
}

}  // namespace kavro::vertex
