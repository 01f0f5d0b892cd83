#pragma once
// The decisions the user gives on a pending operation (agent_decide_operation).
#include <string_view>

namespace kavro::flow_control::operation_decision {

inline constexpr std::string_view kDeny = "deny";        // refuse it
inline constexpr std::string_view kApprove = "approve";  // run it once
// Run it, and approve the same capability, path and profile for the rest of its task.
inline constexpr std::string_view kApproveTask = "approve_task";
// Run it, and approve the same capability, path and profile in this chat while the grant lives.
inline constexpr std::string_view kApproveAlways = "approve_always";

}  // namespace kavro::flow_control::operation_decision
