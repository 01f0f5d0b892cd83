#pragma once
// The tool steps of an agent turn that publish the visible plan, ask the user a question,
// propose an operation inside the authorised folder, and run a mission plan. The turn engine's
// dispatch routes a call here by its name and hands over the call's arguments together with the
// parts of the turn that the steps read or change (a ToolStepContext filled from the turn's
// state; every reference stays owned by the turn).
//
// A step yields the `response` object of the call's function response, or the text that ends the
// whole turn with an error; the question step may instead end the turn waiting for the answer.
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mission.hpp"
#include "agent/operation.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/evidence/turn_plan_state.hpp"

namespace kavro::vertex {

struct ToolStepContext {
  // The chat and the text of the user's message of this turn.
  const std::string& conversation_id;
  const std::string& user_message;
  // The turn's event channel: plan, announcement and step events go here.
  const EventChannel& on_event;
  // The visible plan, shared with the turn entry under its own lock.
  TurnPlanState& plan_state;
  flow_control::AgentRuntime& agent_runtime;
  // The chat's adaptive mission; the first operation or mission of a turn starts one.
  std::optional<std::string>& adaptive_mission;
  // The operations proposed or observed in the turn, in the order they were met.
  std::vector<agent::Operation>& observations;
  // Public progress records {operation, status, text}.
  std::vector<nlohmann::json>& public_progress;
  // Set when an operation or a mission waits for the user's approval; the dispatch reads it when
  // the batch is done.
  bool& approval_pending;
  // Read only by the question step, for the record that ends the turn waiting for the answer.
  std::uint64_t official_context_tokens = 0;
  std::uint64_t turn_total_tokens = 0;
  const nlohmann::json& automatic_compaction;
  // The round's GenerationResult object; its `usage` goes into the question's answer record.
  const nlohmann::json& round_result;
};

// The function response's `response` object, or the error text that ends the turn (the dispatch
// then drops the batch's responses).
using ToolStepResult = std::expected<nlohmann::json, std::string>;

// kavro_plan: replaces the visible plan with `items` or advances it by one step (`advance`
// true), sends the `plan` event and answers {"plan", "status": "PLAN_UPDATED"}; invalid items
// are answered NOT_DISPATCHED and change nothing. A poisoned plan lock ends the turn with
// "Plan ocupado".
ToolStepResult run_plan_tool(ToolStepContext& context, const nlohmann::json& args);

// What the question step yields for a round whose only call is kavro_question.
struct QuestionStepOutcome {
  // Set when the question is valid: the turn's result, the answer record with verification
  // "PENDING_USER_INPUT" and the question record; the turn ends with it.
  std::optional<nlohmann::json> turn_result;
  // Otherwise the user message to append to the contents before the next round: one function
  // response {"error", "status": "NOT_DISPATCHED"} under the name kavro_question.
  nlohmann::json refusal_message;
};
QuestionStepOutcome run_question_tool(ToolStepContext& context, const nlohmann::json& args);

// kavro_operation: hands the proposal to the permission engine (starting the chat's adaptive
// mission first when the turn has none), narrates it, counts it on the plan, keeps the operation
// among the observations and answers {operation_id, result, status}, or BLOCKED with the refusal.
// A pending operation sets `approval_pending`. The turn ends only when the operation cannot be
// recorded on the adaptive mission.
ToolStepResult run_operation_tool(ToolStepContext& context, const nlohmann::json& args);

// kavro_mission: creates the mission from the plan, links it to the adaptive mission (started
// first when the turn has none; a refused start ends the turn), advances it once and answers
// {mission, objective_verification, observed_operation_results}, or BLOCKED with the refusal. A
// mission left WAITING_APPROVAL sets `approval_pending`.
ToolStepResult run_mission_tool(ToolStepContext& context, const nlohmann::json& args);

// The two halves of the mission step that a procedure run as a mission shares with it. The first
// starts the chat's adaptive mission when the turn has none (a refusal ends the turn with its
// text). The second links the mission just created (status "READY") to the adaptive mission,
// advances it once, collects its operations into the observations and answers as above (starting
// the adaptive mission itself when it was not started first).
std::expected<void, std::string> ensure_turn_adaptive_mission(ToolStepContext& context);
ToolStepResult run_created_mission(ToolStepContext& context, const agent::Mission& created);

inline constexpr std::string_view kSourceNotRead = "NOT_READ";
inline constexpr std::string_view kForeignSource = "Fuente ajena a la misión vigente";

// kavro_source: up to `limit` characters from character `start` of a page that a web read of
// this turn fetched, as the agent journal kept it (the source excerpt object), or NOT_READ with
// the refusal: "Fuente ajena a la misión vigente" for an id that is no web read of the turn, and
// the journal's range and record refusals. Never ends the turn.
ToolStepResult run_source_tool(ToolStepContext& context, const nlohmann::json& args);

}  // namespace kavro::vertex
