#pragma once
// Adaptive missions: the record of one free objective of a chat, followed across turns until it
// is answered. Each native operation the agent runs for it is observed as a step; the mission
// is closed against that trace, as "COMPLETED" only when the observed operations give native
// evidence for what the objective asked. Plan missions may be linked as its children, and a
// managed report may stand for its result when the objective named no specific file. An
// adaptive mission never grants anything: it runs under the permissions the chat already has.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mission.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

inline constexpr std::size_t kAdaptiveStepLimit = 128;
inline constexpr std::size_t kAdaptiveInputDigestLimit = 6;
inline constexpr std::size_t kAdaptiveAnswerLimit = 262'144;
inline constexpr std::size_t kAdaptiveReasonLimit = 8'000;

// Starts the chat's adaptive mission ("RUNNING") for `objective` (trimmed) and makes it the chat's
// active objective; answers its id.
std::expected<std::string, std::string> adaptive_mission_start(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view objective);

// Records the SHA-256 digests of the files the user supplied with the objective (at most six, each
// once) on the chat's running adaptive mission.
std::expected<void, std::string> adaptive_mission_record_input(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view mission_id,
                                                               std::span<const std::string> digests);

// Enters the chat's operation as a step of the mission, or refreshes its step.
std::expected<void, std::string> adaptive_mission_record_observation(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view mission_id,
                                                                     std::string_view operation_id);

// Makes a stopped (cancelled or cut short), waiting or partial mission the chat's running
// objective again, when the chat holds the same folder its steps were made in. Nothing runs again
// and no grant is restored; which mission a turn takes up is its caller's choice.
std::expected<std::string, std::string> adaptive_mission_resume(AgentRuntime& runtime, std::string_view conversation,
                                                                std::string_view mission_id);

// Closes the mission with the final answer in the requested status ("FAILED", "PARTIAL",
// "COMPLETED", "CANCELLED", "WAITING_APPROVAL" or "WAITING_DEPENDENCY"); a "COMPLETED" close
// without complete native evidence becomes "PARTIAL" with a note naming what is missing.
// Answers a copy of the closed mission.
std::expected<agent::Mission, std::string> adaptive_mission_complete(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view mission_id,
                                                                     std::string_view answer,
                                                                     std::string_view requested_status,
                                                                     const std::optional<std::string>& reason);

// What the objective still lacks against `answer`, without changing anything.
std::expected<std::vector<std::string>, std::string> adaptive_mission_trace_review(AgentRuntime& runtime,
                                                                                   std::string_view conversation,
                                                                                   std::string_view mission_id,
                                                                                   std::string_view answer);

// Copies of the plan missions linked to the objective, in linking order.
std::expected<std::vector<agent::Mission>, std::string> adaptive_mission_children(AgentRuntime& runtime,
                                                                                  std::string_view conversation,
                                                                                  std::string_view mission_id);

// Links a new ("READY") plan mission of the chat to its running objective, once.
std::expected<void, std::string> adaptive_mission_link_child(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view objective_id, std::string_view child_id);

// Records that the managed report just written under `storage_root` with `report_text` stands
// for the running objective's result, after reading it back; refused when the objective asked
// for a specific file or document kind.
std::expected<void, std::string> adaptive_mission_check_requested_file(AgentRuntime& runtime,
                                                                       std::string_view conversation,
                                                                       std::string_view mission_id,
                                                                       const std::filesystem::path& storage_root,
                                                                       std::string_view report_text);

// Whether the objective names a file or a document kind ("pdf", "excel", "informe.md", ...).
bool objective_names_file_kind(std::string_view objective);

}  // namespace kavro::flow_control
