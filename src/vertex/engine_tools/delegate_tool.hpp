#pragma once
// kavro_delegate: the model hands two independent pieces of analysis to two specialists that work
// at the same time, each a bounded read-only conversation of its own (specialist_loop.hpp). The
// turn waits for both, counts their tokens, takes over the operations they ran, and gives both
// analyses back in one answer that marks them as untrusted input for the model's own synthesis.
// A turn delegates once, always to exactly two specialists.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "common/cancel_flag.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// The parts of the turn the delegation reads and changes; the references stay the turn's.
struct DelegationScope {
  std::shared_ptr<flow_control::AgentRuntime> agent_runtime;
  const std::string& conversation_id;
  std::shared_ptr<CloudConnection> cloud;
  const std::string& access_token;
  const std::string& model;
  const common::CancelFlag& cancel_flag;
  const EventChannel& on_event;
  // The chat's adaptive mission: its operation records are the specialists' native evidence.
  const std::optional<std::string>& adaptive_mission;
  // Runs a job on the blocking pool (the second specialist); when empty both run here in turn.
  const std::function<void(std::function<void()> job)>& post_blocking;
  // Set by the first delegation of the turn, refused or not.
  bool& delegation_used;
  std::uint64_t& turn_total_tokens;
  std::vector<agent::Operation>& observations;
};

// The call's result object: {agents, authority, review, status "COMPLETED" or "PARTIAL",
// total_tokens}, or {"status": "BLOCKED", "error"} for a second delegation in the turn,
// arguments that are no delegation, not exactly two tasks, a task out of scope, unreadable
// mission evidence, or a specialist that could not run. Never ends the turn.
nlohmann::json run_delegate_tool(DelegationScope& scope, const nlohmann::json& args);

}  // namespace kavro::vertex
