#pragma once
// What the interface reads and steers of a chat's attachments while the chat is shown: the
// pending attachments, the ingest progress, the cancel of a running ingest, the stored
// references with their status in this run, and the removal of one attachment (which also
// withdraws its file's grant and stops the chat's running ingest). Each takes the state's locks
// for a short time only.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "intake/intake_progress.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::intake {

// A stored reference is ready while its file is granted in this run; otherwise the person
// selects the file again.
KAVRO_ENUM(ReferenceStatus, LOCAL_REFERENCE_READY, RESELECT_REQUIRED);
inline constexpr std::string_view kRegistryBlockedText = "Registro de referencias inválido; acceso bloqueado";

// One stored reference of a chat as the interface lists it; neither the folder nor the original
// is ever handed on.
struct ReferenceSummary {
  std::uint64_t bytes = 0;
  bool directory_access = false;
  std::string id;
  std::string mime;
  std::string name;
  bool original_transferred = false;
  std::uint64_t selected_at_ms = 0;
  std::string sha256;
  ReferenceStatus status = ReferenceStatus::RESELECT_REQUIRED;
};
const records::RecordTable& record_table(std::type_identity<ReferenceSummary>);

// The summaries of the references of `conversation`, in the registry's order. Runs under the
// caller's hold of the `registry` lock.
std::vector<ReferenceSummary> intake_reference_status(const ReferenceRegistry& registry, std::string_view conversation);

// The chat's pending attachments with their previews; "Adjuntos ocupados".
std::expected<std::vector<records::ChatAttachment>, std::string> intake_snapshot(IntakeState& state,
                                                                               std::string_view conversation);

// The chat's last progress, or {status: "IDLE"}; "Ingesta ocupada".
std::expected<IntakeProgress, std::string> intake_progress(IntakeState& state, std::string_view conversation);

// Sets the flag of the chat's running ingest, if one runs; "Ingesta ocupada".
std::expected<void, std::string> intake_cancel(IntakeState& state, std::string_view conversation);

// The chat's reference status objects, oldest selection first; "Chat inválido", "Referencias
// ocupadas", "Registro de referencias inválido; acceso bloqueado".
std::expected<std::vector<ReferenceSummary>, std::string> intake_references(IntakeState& state,
                                                                           std::string_view conversation);

// Stops the chat's running ingest, drops the attachment's view, removes it from the pending
// list and withdraws its grant; the chat's pending attachments afterwards. Errors: "Referencia
// inválida", "Ingesta ocupada", "Vistas ocupadas", "Adjuntos ocupados", "Referencias ocupadas";
// the steps before a failing one stay done.
std::expected<std::vector<records::ChatAttachment>, std::string> intake_remove(IntakeState& state,
                                                                             std::string_view conversation,
                                                                             std::string_view attachment);

}  // namespace kavro::intake
