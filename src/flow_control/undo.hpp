#pragma once
// Undo of a completed write from its checkpoint: the file is restored to its previous bytes (or
// removed when the write created it) only while it still holds what the write left, and only
// when the checkpoint agrees with the journal, which is the authority.
#include <expected>
#include <string>
#include <string_view>

#include "agent/operation.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

// The operation, now "REVERTED", or the first refusal ("Selecciona otra vez la carpeta antes de
// deshacer", "Operación inexistente", "El checkpoint pertenece a otra carpeta", "Sin checkpoint
// reversible", "El archivo cambió; no se sobrescribirá", "Checkpoint no disponible",
// "Checkpoint inválido", "Integridad del checkpoint inválida", "Checkpoint alterado", or the
// folder and file rules' texts).
std::expected<agent::Operation, std::string> agent_undo_operation(AgentRuntime& runtime, std::string_view conversation,
                                                                  std::string_view operation_id);

}  // namespace kavro::flow_control
