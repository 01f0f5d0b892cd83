#pragma once
// One delegated specialist: a short model conversation of its own on one task (a role, an
// objective, a context), which may propose read-only operations inside the chat's authorised
// folder through the permission engine and ends with its analysis. It leaves a trail in the agent
// journal ("subagent" events: its start, its streamed answer, each round of tool calls, its end)
// and progress lines on the turn's channel for each operation it proposes.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/tool_arguments.hpp"
#include "common/cancel_flag.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// What one specialist is given; the task owns every value.
struct SpecialistInput {
  std::uint32_t task_index = 0;  // its place in the delegation, 0 or 1
  agent::DelegateTask task;
  std::string mission_evidence;  // the running mission's evidence records, may be empty
  std::string delegation_id;     // shared by both specialists; their mission id in every record
  std::shared_ptr<flow_control::AgentRuntime> agent_runtime;
  std::string conversation_id;
  std::shared_ptr<CloudConnection> cloud;
  std::string access_token;
  std::string model;
  common::CancelFlag cancel_flag;
  // The turn's channel: a status line before each proposal, a step line once it is recorded.
  EventChannel on_event;
};

// The capabilities a specialist may propose given the chat's agent snapshot: none without an
// authorised folder (`root` not a text); otherwise the reading and analysis capabilities, and
// "isolated_command" last when the mode is "FullControl".
std::vector<std::string> specialist_capability_grants(const nlohmann::json& snapshot);

// The `result` a specialist is answered for a recorded operation: the operation's result itself
// when its compact JSON text is at most 12,000 bytes; otherwise {coverage "BOUNDED_EXCERPT",
// excerpt: the first 12,000 characters of that text, result_sha256: the digest of the whole}.
nlohmann::json specialist_operation_result(const nlohmann::json& result);

// Runs the specialist to its end: at most six model calls at thinking level "LOW" without retries
// of the call itself (one more attempt for an incomplete or blocked answer), at most ten
// operations, one nudge to verify with a read-only operation, and the tool limit notice once
// tools are withheld. The SpecialistResult ("COMPLETED" with the analysis, or "FAILED" with
// its `error`), or the error text when the context cannot be built or the journal refuses the
// specialist's first or last record.
std::expected<nlohmann::json, std::string> run_specialist_analysis(SpecialistInput input);

}  // namespace kavro::vertex
