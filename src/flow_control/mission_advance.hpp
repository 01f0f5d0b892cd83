#pragma once
// Running a plan mission stage by stage: skips, bindings from observed results, one retry
// policy for idempotent reads, submission through the permission engine, and the run guard that
// keeps one advance per chat.
#include <expected>
#include <string>
#include <string_view>

#include "agent/mission.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

std::expected<agent::Mission, std::string> mission_advance(AgentRuntime& runtime, std::string_view conversation,
                                                           std::string_view mission_id);

}  // namespace kavro::flow_control
