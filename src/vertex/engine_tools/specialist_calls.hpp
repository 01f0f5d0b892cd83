#pragma once
// How a specialist's function calls are answered: only operation proposals whose capability the
// specialist was granted reach the permission engine, at most ten of them; every other call is
// refused in its function response and the specialist goes on.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "flow_control/agent_runtime.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// What answering a call reads and adds to; the references are the specialist's own state.
struct SpecialistCallScope {
  flow_control::AgentRuntime& agent_runtime;
  std::string_view conversation_id;
  std::string_view role;  // "research", "developer" or "critic"
  const std::vector<std::string>& grants;
  // The receipts of the operations recorded so far; a recorded operation adds its receipt.
  nlohmann::json& operations;
  const EventChannel& on_event;
};

// The role's label in progress lines: "de revisión", "de investigación" or "de desarrollo".
std::string_view specialist_role_label(std::string_view role);

// The function-response part {"functionResponse": {"name", "response"}} of one call, under the
// call's own name. The response is DENIED for a call other than kavro_operation, arguments that
// are no proposal, a capability outside the grants and an eleventh operation; BLOCKED with the
// engine's refusal; otherwise {operation_id, result, status} of the recorded operation.
nlohmann::json answer_specialist_call(SpecialistCallScope& scope, const nlohmann::json& call);

}  // namespace kavro::vertex
