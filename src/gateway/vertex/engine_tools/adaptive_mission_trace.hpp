#pragma once
// The chat's adaptive mission as the turn's tool steps use it: the record of one free objective,
// opened when the turn first proposes work, whose stages are the operations observed for it, and
// to which the plan missions of the turn are linked as children. It never grants anything: its
// operations run under the permissions the chat already has.
#include <expected>
#include <string>
#include <string_view>

#include "flow_control/agent_runtime.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kAdaptiveObservationLimit = 128;

// Opens the chat's adaptive mission ("RUNNING", no stages, `adaptive` true) for the trimmed
// objective, records its start and saves the journal; the chat's active objective then names it.
// Yields its id, or "Objetivo adaptativo inválido", "Espera o cancela la misión activa de este
// chat", "Turno cancelado antes de iniciar misión", "Límite de misiones alcanzado", "Estado
// ocupado", "Registro R7 ilegible; original preservado" or the save's error (after which the
// journal accepts no further change in this run).
std::expected<std::string, std::string> adaptive_mission_start(flow_control::AgentRuntime& runtime,
                                                               std::string_view conversation,
                                                               std::string_view objective);

// Enters the chat's operation as a stage of the adaptive mission ("observed-N", depending on the
// stage before it, with the operation's proposal and status), or refreshes the stage that already
// names it; saves the journal. Errors: "Operación nativa inexistente en este chat", "Misión
// adaptativa inexistente", "Traza adaptativa terminal; no se ampliará", "La operación precede al
// objetivo; no acredita esta misión", "Límite de observaciones adaptativas alcanzado", the busy
// and illegible texts, or the save's error.
std::expected<void, std::string> adaptive_mission_record_observation(flow_control::AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view mission_id,
                                                                     std::string_view operation_id);

// Links a "READY" plan mission of the chat as a child of its "RUNNING" adaptive mission (once) and
// saves the journal. Errors: "Misión hija inválida", "Dependencia circular", "Objetivo activo
// ausente", the busy and illegible texts, or the save's error.
std::expected<void, std::string> adaptive_mission_link_child(flow_control::AgentRuntime& runtime,
                                                             std::string_view conversation,
                                                             std::string_view objective_id, std::string_view child_id);

}  // namespace kavro::vertex
