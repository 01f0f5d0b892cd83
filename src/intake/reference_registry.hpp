#pragma once
// The reference registry on disk: "attachment-references-r8.json" in the private folder, a
// compact JSON array of stored references sorted by conversation, then id. It is loaded once at
// start-up; a registry that cannot be loaded is unavailable for the whole run and its file is
// never touched. It is written whole after each batch of attachments through a pending file of
// its own ("attachment-references-r8.pending-" + process id + "-" + milliseconds).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::string_view kRegistryFileName = "attachment-references-r8.json";
inline constexpr std::string_view kRegistryPendingPrefix = "attachment-references-r8.pending-";
inline constexpr std::size_t kRegistryMaxBytes = 2'000'000;
inline constexpr std::size_t kRegistryMaxEntries = 2000;

inline constexpr std::string_view kRegistryDirectoryPrefix = "REFERENCE_DIRECTORY_HANDLE: ";
inline constexpr std::string_view kRegistryFilePrefix = "REFERENCE_REGISTRY_HANDLE: ";
inline constexpr std::string_view kRegistryTempPrefix = "REFERENCE_TEMP_HANDLE: ";
inline constexpr std::string_view kRegistryInvalidText = "Registro de adjuntos inválido";
inline constexpr std::string_view kRegistryFullText = "Registro de adjuntos lleno";
inline constexpr std::string_view kRegistryLinkedText = "Registro enlazado rechazado";
inline constexpr std::string_view kRegistryUnavailableText = "Registro de adjuntos no disponible";
inline constexpr std::string_view kRegistryPendingFailedText = "No se pudo guardar referencia";
inline constexpr std::string_view kRegistryNotConfirmedText = "Referencia no confirmada";

// Whether a stored reference read from the file keeps the registry's rules: an id of 4 to 160
// bytes beginning with "att-" of ASCII letters, digits and '-'; a safe conversation id; a name
// of at most 800 bytes without control characters; a MIME text of at most 200 bytes; 1 to
// 500,000,000 bytes; 64 hexadecimal digits of either case; an absolute path.
bool stored_reference_acceptable(const records::StoredReference& reference);

// The state of a run, its registry read from `storage_folder` (the private folder). Never fails:
// a registry that cannot be read (a linked folder or file, a file with a second hard link, one
// over 2,000,000 bytes or 2000 entries, an entry that breaks a rule, two entries with one key,
// text that is not the format) leaves the registry unavailable and empty, its root the folder as
// given; a missing file gives an empty registry. Nothing is granted.
std::shared_ptr<IntakeState> intake_reference_registry_load(const std::filesystem::path& storage_folder);

// Writes the references of `registry` (a complete working copy) as the registry file of its
// root; nothing in memory changes. Runs under the caller's `registry` lock. Errors, word for
// word: "REFERENCE_DIRECTORY_HANDLE: " + text, "Registro de adjuntos inválido", "Registro de
// adjuntos lleno", "Registro enlazado rechazado", "Registro de adjuntos no disponible",
// "Archivo con enlaces múltiples bloqueado", "REFERENCE_REGISTRY_HANDLE: " + text, "No se pudo
// guardar referencia", "REFERENCE_TEMP_HANDLE: " + text, "Referencia no confirmada". A failed
// save leaves the file as it was.
std::expected<void, std::string> reference_registry_save(const ReferenceRegistry& registry);

}  // namespace kavro::intake
