#include "vertex/engine/decision_resumption.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/mission.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/mission_advance.hpp"
#include "records/message_role.hpp"
#include "records/turn_verification.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine_tools/operation_records.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The mission's operations as one compact JSON text; nothing when it cannot be written (text
// that is not UTF-8).
std::optional<std::string> operations_text(flow_control::AgentRuntime& runtime, std::string_view conversation,
                                           const agent::Mission& mission) {
  try {
    return operation_list_from_result(runtime, conversation, mission).dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Adds the evidence as one text part at the end of the last message.
std::optional<std::string> add_evidence(json& contents, std::string_view opening, const std::string& operations) {
  return append_to_last_message(contents, fmt::format(fmt::runtime(opening), operations), kResumedPartsInvalid);
}

TurnResult waiting_for_approval(const TurnState& state) {
  return json{{"role", records::message_role::kAssistant},
              {"content", kResumedApprovalContent},
              {"operations", state.observations_json()},
              {"verification", records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)},
              {"official_context_tokens", state.official_context_tokens},
              {"turn_total_tokens", state.turn_total_tokens},
              {"automatic_compaction", state.automatic_compaction}};
}


// Whether a resumed turn runs the child mission on. A finished child is not run again, nor is one
// that stopped short ("PARTIAL"): it stopped on the problem its error names, with no stage waiting
// for the person, so their decision cannot move it, and running it again would only rewrite that
// stop (an unconfirmed submission turns into an ambiguous one). Running it on stays the person's
// own call (`mission_run`).
bool advances_on_resume(const agent::Mission& child) {
  return !agent::mission_status_is_final(child.status) && child.status != records::MissionStatus::PARTIAL;
}

}  // namespace

std::optional<TurnResult> resume_after_decision_step(TurnState& state) {
  TurnInputs& in = state.inputs;
  if (!in.resume_after_decision || !state.adaptive_mission || in.agent_runtime == nullptr) return std::nullopt;
  flow_control::AgentRuntime& runtime = *in.agent_runtime;
  const std::string& chat = in.conversation_id;
  const std::string objective = *state.adaptive_mission;

  auto main_mission = flow_control::mission_get(runtime, chat, objective);
  if (!main_mission) return turn_failed(std::move(main_mission.error()));
  if (auto checked = native_operations_check(runtime, chat, std::nullopt, *main_mission, state.observations); !checked) {
    return turn_failed(std::move(checked.error()));
  }
  const auto main_operations = operations_text(runtime, chat, *main_mission);
  if (!main_operations) return turn_failed(std::string(kResumedEvidenceInvalid));
  if (auto error = add_evidence(state.contents, kResumedMissionEvidence, *main_operations)) {
    return turn_failed(std::move(*error));
  }

  auto children = flow_control::adaptive_mission_children(runtime, chat, objective);
  if (!children) return turn_failed(std::move(children.error()));
  for (agent::Mission& child : *children) {
    if (advances_on_resume(child)) {
      auto advanced = flow_control::mission_advance(runtime, chat, child.id);
      if (!advanced) return turn_failed(std::move(advanced.error()));
      child = std::move(*advanced);
    }
    if (auto checked = native_operations_check(runtime, chat, objective, child, state.observations); !checked) {
      return turn_failed(std::move(checked.error()));
    }
    const auto child_operations = operations_text(runtime, chat, child);
    if (!child_operations) return turn_failed(std::string(kResumedChildEvidenceInvalid));
    if (auto error = add_evidence(state.contents, kResumedChildEvidence, *child_operations)) {
      return turn_failed(std::move(*error));
    }
    if (child.status == records::MissionStatus::WAITING_APPROVAL) return waiting_for_approval(state);
  }
  return std::nullopt;
}

}  // namespace kavro::vertex
