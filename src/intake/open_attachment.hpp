#pragma once
// One file the user chose for a chat, opened and examined before anything is attached: a small
// file of a directly usable kind becomes an inline attachment, a large image a reduced JPEG
// ("READY_IMAGE_DERIVATIVE"), and every other file a descriptor verified by its digest that
// says the content was neither sent nor analysed ("LOCAL_ONLY_NOT_ANALYZED"). Nothing is stored
// here: the caller hands the records of a whole selection to the batch attach.
#include <expected>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::string_view kProtectedOrLinkText = "Archivo protegido o enlace bloqueado";
inline constexpr std::string_view kInvalidPathText = "Ruta inválida";
inline constexpr std::string_view kOpenFailedText = "No se pudo abrir adjunto";
inline constexpr std::string_view kSelectedHandlePrefix = "SELECTED_SOURCE_HANDLE: ";
inline constexpr std::string_view kInspectFailedText = "No se pudo inspeccionar adjunto";
inline constexpr std::string_view kRegularFileText = "Selecciona un archivo regular";
// A folder given as a file (dropped on the window): what a person can do instead.
inline constexpr std::string_view kFolderNotAttachedText =
    "Las carpetas no se adjuntan: adjunta los archivos que contiene o usa «Autorizar carpeta»";
inline constexpr std::string_view kReducedImageUnavailableText = "Vista reducida no disponible";
inline constexpr std::string_view kDocumentUnreachableText = "Documento no accesible";

// The record of the file at `path`, or the first refusal. Reads the file once in full for its
// digest, publishing "HASHING" (and "ANALYZING_LOCAL" while an image is reduced) as the chat's
// progress; `cancel` is the chat's ingest flag. Runs on a blocking-pool thread.
std::expected<records::ChatAttachment, std::string> intake_open_attachment(IntakeState& state,
                                                                           std::string_view conversation,
                                                                           const std::string& path,
                                                                           const common::CancelFlag& cancel);

}  // namespace kavro::intake
