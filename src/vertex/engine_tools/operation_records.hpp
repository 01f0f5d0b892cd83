#pragma once
// What the turn makes of the agent journal's operations: the one-line entry a plan step keeps
// for an operation, the bounded receipt of a page read, the compact result records given back to
// the model, and the collection of a mission's operations into the turn's observations.
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mission.hpp"
#include "agent/operation.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::vertex {

// The answer of a step the tool refused: {"error": error, "status": "BLOCKED"}.
nlohmann::json blocked_step(std::string_view error);

// The plan entry of one operation: {"status": "running" | "waiting" | "failed" | "completed",
// "text": one Spanish line naming the action and its target}. A line holding secret-like text
// shows only the capability's words.
nlohmann::json operation_summary_lines(const agent::Operation& operation);

// A page read's result as the model sees it: a string `text` keeps its first 8,000 characters,
// with available_characters, provided_start 0, provided_end and model_coverage
// ("FULL_RETRIEVED_TEXT" or "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES"). Any other value is
// copied unchanged.
nlohmann::json source_excerpt_receipt(const nlohmann::json& result);

// A project inspection as the model sees it: the first 10,000 characters of the result's compact
// JSON text ("null" when there is none) and the digest of the whole text; the full receipt stays
// in the journal.
nlohmann::json inspect_project_receipt(const nlohmann::json& result);

// The compact record of one operation (in its JSON form) for the model: capability, coverage,
// operation_id, result_excerpt (the first 6,000 characters of the compact JSON text of the
// shown result), result_sha256 (of that whole text) and status. The shown result of a page read
// is its source_excerpt_receipt.
nlohmann::json operation_result_record(const nlohmann::json& operation);

// Whether the operation (JSON form) is the operation of one of the mission's stages or one of
// its recorded retry attempts.
bool operation_belongs_to_mission(const agent::Mission& mission, const nlohmann::json& operation);

// The result records of the first 16 operations of the chat, in journal order, that belong to
// the mission; empty when the chat's agent state cannot be read.
nlohmann::json operation_list_from_result(flow_control::AgentRuntime& runtime, std::string_view conversation,
                                          const agent::Mission& mission);

// Collects the operations the mission's stages name into `observations` (each once, by id),
// recording each as an observation of the adaptive mission `objective_id` when one is given.
// Errors: the agent state's own text, "Operaciones nativas ausentes", "Operación de misión
// ausente", "Registro nativo inválido", or the observation's refusal. Operations collected
// before an error stay collected.
std::expected<void, std::string> native_operations_check(flow_control::AgentRuntime& runtime,
                                                         std::string_view conversation,
                                                         const std::optional<std::string>& objective_id,
                                                         const agent::Mission& mission,
                                                         std::vector<agent::Operation>& observations);

}  // namespace kavro::vertex
