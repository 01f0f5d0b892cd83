/*
 * Turns one function call of a specialist into the function response the model reads next. A call
 * passes through name, argument, grant and limit checks before it is submitted to the agent
 * runtime, and the first check that fails decides the refusal text. Progress lines go out before
 * and after the submission. A recorded operation leaves a receipt in the scope's shared
 * `operations`, whose size is also what the limit check counts, so calls on one scope must be
 * answered one after another.
 */
#include "vertex/engine_tools/specialist_calls.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent/delegate_role.hpp"
#include "agent/proposal.hpp"
#include "flow_control/operations.hpp"
#include "records/json_members.hpp"
#include "vertex/engine_tools/progress_narration.hpp"
#include "vertex/engine_tools/specialist_loop.hpp"
#include "vertex/engine_tools/specialist_texts.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/tool_name.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

json specialist_denied(std::string error) {
  return json{{"error", std::move(error)}, {"status", kSpecialistDenied}};
}

// The summary is the narration shown to the user, so the receipt and the progress line tell the
// same thing.
json operation_receipt(const agent::Operation& operation, std::string summary) {
  return json{{"capability", operation.proposal.capability},
              {"duration_ms", operation.duration_ms},
              {"id", operation.id},
              {"path", operation.proposal.path},
              {"query", operation.proposal.query},
              {"requested", operation.requested},
              {"status", operation.status.text()},
              {"summary", std::move(summary)}};
}

// The response to one call, by the checks in order.
json specialist_call_response(SpecialistCallScope& scope, const json& call) {
  if (!records::text_is(records::member(call, "name"), tool_name::kOperation)) {
    return specialist_denied(std::string(kSpecialistOtherTool));
  }
  auto read = agent::proposal_from_json_value(records::member(call, "args"));
  if (!read) return specialist_denied(std::string(kSpecialistProposalInvalid));
  agent::Proposal proposal = std::move(*read);
  // Checked before the limit, so an ungranted capability is named as such even when the limit is
  // already reached.
  if (std::find(scope.grants.begin(), scope.grants.end(), proposal.capability) == scope.grants.end()) {
    return specialist_denied(proposal.capability + std::string(kSpecialistOutOfScopeTail));
  }
  // Only recorded operations count, since receipts are added after a successful submission. Denied
  // calls and engine refusals use up none of the allowance.
  if (scope.operations.size() >= kSpecialistOperationLimit) {
    return specialist_denied(std::string(kSpecialistOperationLimitReached));
  }

  // The first line narrates the bare proposal, so the user sees the intent before the submission,
  // which may take time.
  const std::string_view label = specialist_role_label(scope.role);
  // Lines that cannot be delivered are ignored: the journal keeps the specialist's trail.
  (void)on_event_channel_send(scope.on_event,
                              status_message(specialist_stage(label, vertex_progress_narration(proposal))));
  auto submitted = flow_control::agent_submit_proposal(scope.agent_runtime, scope.conversation_id, proposal);
  if (!submitted) return json{{"error", std::move(submitted.error())}, {"status", "BLOCKED"}};
  const agent::Operation& operation = *submitted;
  // Narrated again from the recorded operation, now with its outcome; the text is moved into the
  // receipt only after the step message has used it.
  std::string narration = vertex_progress_narration(operation.proposal, &operation);
  (void)on_event_channel_send(scope.on_event,
                              step_message(specialist_stage(label, narration), operation.id, operation.status.text()));
  scope.operations.push_back(operation_receipt(operation, std::move(narration)));
  // The model gets the result through `specialist_operation_result`, which may shorten it, and the
  // id of the recorded operation.
  return json{{"operation_id", operation.id},
              {"result", specialist_operation_result(operation.result.get())},
              {"status", operation.status.text()}};
}

}  // namespace

// Any role other than critic or research falls through to the developer label, so a new role needs
// its own branch here.
std::string_view specialist_role_label(std::string_view role) {
  if (role == agent::delegate_role::kCritic) return kSpecialistLabelCritic;
  if (role == agent::delegate_role::kResearch) return kSpecialistLabelResearch;
  return kSpecialistLabelDeveloper;
}

// Refusals are wrapped the same way as results, so every call gets a response part and the
// conversation can go on.
json answer_specialist_call(SpecialistCallScope& scope, const json& call) {
  json response = specialist_call_response(scope, call);
  return json{{"functionResponse", {{"name", records::member(call, "name")}, {"response", std::move(response)}}}};
}

}  // namespace kavro::vertex
