#pragma once
// The blocking half of the export: the native save dialog, then the export text written as a new
// file in the chosen folder. An existing file is never replaced.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/save_dialog.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::vertex {

namespace export_text {
inline constexpr std::string_view kDialogTitle = "KAVRO · Exportar conversación";
inline constexpr std::string_view kProposedAll = "kavro-conversaciones.json";
inline constexpr std::string_view kProposedOne = "kavro-conversacion.json";
inline constexpr std::string_view kCancelled = "Exportación cancelada";
inline constexpr std::string_view kExtensionRequired = "La exportación requiere extensión .json";
inline constexpr std::string_view kNameTaken = "Elige un nombre nuevo; no se sobrescriben archivos";
inline constexpr std::string_view kWriteFailed = "No se pudo guardar la exportación";
inline constexpr std::string_view kInterrupted = "Exportación interrumpida";
}  // namespace export_text

// The `status` of a finished export: the file was written and read back.
KAVRO_ENUM(ExportStatus, EXPORTED);

// The file written and read back, and how many conversations it holds.
struct ExportDone {
  std::uint64_t bytes = 0;
  std::uint64_t conversations = 0;
  std::string path;
  std::string sha256;
  ExportStatus status = ExportStatus::EXPORTED;
};
const records::RecordTable& record_table(std::type_identity<ExportDone>);

// Asks where with `dialog` (one filter "JSON"/"json"; the proposed name for all conversations or
// for one) and writes `text` there as a new file (mode 0600), synced and read back. Errors, first met: "Exportación
// cancelada", "La exportación requiere extensión .json" (the extension must be "json" in lower
// case), the errors of `chosen_output_folder`, the codes of the output path gate, "Elige un
// nombre nuevo; no se sobrescriben archivos", "Sin permiso de escritura en la carpeta elegida" (a
// folder this user cannot enter or write), the scope check's codes, "No se pudo guardar la
// exportación" (a file left incomplete by a failed write is removed).
std::expected<ExportDone, std::string> export_conversation(std::string_view text, bool all,
                                                           const common::SaveDialog& dialog);

}  // namespace kavro::vertex
