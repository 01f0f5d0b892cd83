#pragma once
// Journal records that tie work started elsewhere to the agent's permission model: the skill a
// procedure's plan mission runs, and the specialists a chat turn delegates tasks to. Both are
// events only; neither creates an operation nor changes a mission.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/mission.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

// The largest specialist record kept in the journal (its compact JSON text, in bytes); a larger
// one is kept as kOversized.
inline constexpr std::size_t kSubagentRecordLimit = 262'144;
inline constexpr std::string_view kOversized = "[contenido omitido por tamaño]";

// Records that `mission` (just created in this chat for a procedure) runs the first skill of
// `skill_description`'s "skills" array under the existing permission engine. "Misión de skill
// fuera del chat" when the mission is not this chat's stored mission.
std::expected<void, std::string> skill_mission_register(AgentRuntime& runtime, std::string_view conversation,
                                                        const agent::Mission& mission,
                                                        const nlohmann::json& skill_description);

// Records a specialist's start ("RUNNING") or end (its final status) with its role, task and
// record; its context is always the task alone. Secret-like values are kept as kRedacted.
std::expected<void, std::string> mission_register_subagent(AgentRuntime& runtime, std::string_view conversation,
                                                           std::string_view role, std::string_view task,
                                                           std::string_view status, const nlohmann::json& record);

}  // namespace kavro::flow_control
