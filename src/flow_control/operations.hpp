#pragma once
// The life of an operation: submission of a proposal (validated, recorded PENDING or APPROVED,
// an approved one run at once), the person's decision on a pending one, and dispatch through the
// executor. Nothing runs that is not saved first.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/operation.hpp"
#include "agent/proposal.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

inline constexpr std::uint64_t kOperationLifetimeMs = 600'000;
inline constexpr std::size_t kOperationLimit = 100'000;
inline constexpr std::size_t kPermissionLimit = 256;

std::expected<agent::Operation, std::string> agent_submit_proposal(AgentRuntime& runtime, std::string_view conversation,
                                                                   agent::Proposal proposal);

// decision: one of operation_decision ("deny", "approve", "approve_task" or "approve_always").
std::expected<agent::Operation, std::string> agent_decide_operation(AgentRuntime& runtime,
                                                                    std::string_view conversation,
                                                                    std::string_view operation_id,
                                                                    std::string_view decision);

std::expected<agent::Operation, std::string> agent_dispatch_operation(AgentRuntime& runtime,
                                                                      std::string_view conversation,
                                                                      std::string_view operation_id);

// The RUNNING or WAITING_APPROVAL mission of the chat with a stage bound to the operation: the
// greatest (adaptive, updated), the later one on a tie.
std::optional<agent::Mission> mission_owning_operation(const std::vector<agent::Mission>& missions,
                                                       std::string_view conversation, std::string_view operation_id);

// The diff shown for a write: "--- path\n+++ path\n" then the old lines prefixed "-" and the new
// lines prefixed "+", each joined with line feeds.
std::string write_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace kavro::flow_control
