#pragma once
// What the interface reads and steers of a chat's attachments while the chat is shown: the
// pending attachments, the ingest progress, the cancel of a running ingest, the stored
// references with their status in this run, and the removal of one attachment (which also
// withdraws its file's grant and stops the chat's running ingest). Each takes the state's locks
// for a short time only.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::string_view kReferenceReadyStatus = "LOCAL_REFERENCE_READY";
inline constexpr std::string_view kReselectRequiredStatus = "RESELECT_REQUIRED";
inline constexpr std::string_view kIdleStatus = "IDLE";
inline constexpr std::string_view kRegistryBlockedText = "Registro de referencias inválido; acceso bloqueado";

// The status objects of the references of `conversation`, in the registry's order: bytes,
// directory_access (false), id, mime, name, original_transferred (false), selected_at_ms,
// sha256 and status ("LOCAL_REFERENCE_READY" while granted in this run, else
// "RESELECT_REQUIRED"). Runs under the caller's hold of the `registry` lock.
std::vector<nlohmann::json> intake_reference_status(const ReferenceRegistry& registry, std::string_view conversation);

// The chat's pending attachments with their previews; "Adjuntos ocupados".
std::expected<std::vector<records::ChatAttachment>, std::string> intake_snapshot(IntakeState& state,
                                                                               std::string_view conversation);

// The chat's last progress object, or {status: "IDLE"}; "Ingesta ocupada".
std::expected<nlohmann::json, std::string> intake_progress(IntakeState& state, std::string_view conversation);

// Sets the flag of the chat's running ingest, if one runs; "Ingesta ocupada".
std::expected<void, std::string> intake_cancel(IntakeState& state, std::string_view conversation);

// The chat's reference status objects, oldest selection first; "Chat inválido", "Referencias
// ocupadas", "Registro de referencias inválido; acceso bloqueado".
std::expected<nlohmann::json, std::string> intake_references(IntakeState& state, std::string_view conversation);

// Stops the chat's running ingest, drops the attachment's view, removes it from the pending
// list and withdraws its grant; the chat's pending attachments afterwards. Errors: "Referencia
// inválida", "Ingesta ocupada", "Vistas ocupadas", "Adjuntos ocupados", "Referencias ocupadas";
// the steps before a failing one stay done.
std::expected<std::vector<records::ChatAttachment>, std::string> intake_remove(IntakeState& state,
                                                                             std::string_view conversation,
                                                                             std::string_view attachment);

}  // namespace kavro::intake
