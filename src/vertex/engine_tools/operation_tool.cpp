// The operation step: the model proposes local work, the permission engine records it and runs
// it at once when a live grant covers it, or leaves it waiting for the user. The turn narrates it
// (announcement, then the step), counts it on the visible plan, keeps it among its observations,
// and answers the model with a bounded form of the result.
#include <nlohmann/json.hpp>

#include "agent/proposal.hpp"
#include "common/try.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/operations.hpp"
#include "records/capability.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/engine_tools/plan_updates.hpp"
#include "vertex/engine_tools/progress_narration.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"
#include "vertex/events/turn_event_kind.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
namespace capability = records::capability;

constexpr std::string_view kProposalInvalid = "Propuesta inválida: no se conceden permisos desde el modelo";

json result_for_model(const agent::Operation& operation) {
  const json& result = operation.result.get();
  if (operation.proposal.capability == capability::kWebRead) return source_excerpt_receipt(result);
  if (operation.proposal.capability == capability::kInspectProject) return inspect_project_receipt(result);
  return result;
}

}  // namespace

ToolStepResult run_operation_tool(ToolStepContext& context, const nlohmann::json& args) {
  auto read = agent::proposal_from_json_value(args);
  if (!read) return blocked_step(kProposalInvalid);
  const agent::Proposal proposal = std::move(*read);

  // Events that cannot be delivered are ignored: the interface catches up from the agent state.
  const std::string announcement = proposal.capability == capability::kWebRead ? std::string("Leyendo la fuente")
                                                                               : vertex_progress_narration(proposal);
  (void)on_event_channel_send(
      context.on_event,
      json{{"capability", proposal.capability}, {"kind", turn_event_kind::kStatus}, {"stage", announcement}});

  if (!context.adaptive_mission.has_value()) {
    auto started =
        flow_control::adaptive_mission_start(context.agent_runtime, context.conversation_id, context.user_message);
    if (!started) return blocked_step(started.error());
    context.adaptive_mission = std::move(*started);
  }

  auto submitted = flow_control::agent_submit_proposal(context.agent_runtime, context.conversation_id, proposal);
  if (!submitted) return blocked_step(submitted.error());
  agent::Operation operation = std::move(*submitted);

  KAVRO_TRY(flow_control::adaptive_mission_record_observation(context.agent_runtime, context.conversation_id,
                                                              *context.adaptive_mission, operation.id));

  if (operation.status == records::OperationStatus::PENDING) context.approval_pending = true;

  json answer = {{"operation_id", operation.id}, {"result", result_for_model(operation)}, {"status", operation.status.text()}};

  const std::string narration = vertex_progress_narration(proposal, &operation);
  context.public_progress.push_back(
      json{{"operation", operation.id}, {"status", operation.status.text()}, {"text", narration}});
  (void)on_event_channel_send(context.on_event, json{{"kind", turn_event_kind::kStep},
                                                     {"operation_id", operation.id},
                                                     {"operation_status", operation.status.text()},
                                                     {"stage", narration}});
  plan_state_count_operation(context.plan_state, context.on_event, operation_summary_lines(operation));
  context.observations.push_back(std::move(operation));
  return answer;
}

}  // namespace kavro::vertex
