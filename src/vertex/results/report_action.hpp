#pragma once
// What the person does with a report an answer delivered as a file: "save" it as a Word, PDF or
// Markdown document where they choose, "open" it with the desktop's default application, or
// "reveal" it in the file manager. Every action first writes the verified copy of the report
// into the private folder's managed reports; "open" and "reveal" hand that copy to the desktop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/save_dialog.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "platform/desktop_open/desktop_open.hpp"
#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::vertex {

namespace report_action_text {
inline constexpr std::string_view kNotAdmitted = "Acción de documento no admitida";
inline constexpr std::string_view kInterrupted = "Acción de documento interrumpida";
inline constexpr std::string_view kNoPath = "Resultado sin ruta";
inline constexpr std::string_view kOpenFailed = "No se pudo abrir el resultado";
// The same, with why the desktop did not open it.
inline constexpr std::string_view kOpenNoOpener =
    "No se pudo abrir el resultado: falta xdg-open, el programa que abre los archivos en el escritorio";
inline constexpr std::string_view kOpenTargetMissing = "No se pudo abrir el resultado: el archivo ya no existe";
inline constexpr std::string_view kOpenNoApplication =
    "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo";
inline constexpr std::string_view kOpenDesktopFailed =
    "No se pudo abrir el resultado: el escritorio no logró abrirlo con ninguna aplicación";
inline constexpr std::string_view kOpenTimedOut = "No se pudo abrir el resultado: el escritorio no respondió a tiempo";
inline constexpr std::string_view kDialogTitle = "KAVRO · Guardar documento completo";
inline constexpr std::string_view kCancelled = "Guardado cancelado";
inline constexpr std::string_view kNameTaken = "Elige un nombre nuevo; no se sobrescriben archivos";
inline constexpr std::string_view kWriteFailed = "No se pudo guardar el documento completo";
inline constexpr std::string_view kSeekFailed = "Verificación de documento no disponible";
inline constexpr std::string_view kReadFailed = "No se pudo comprobar el documento guardado";
inline constexpr std::string_view kMismatch = "Documento guardado sin coincidencia de lectura; no se declara verificado";
inline constexpr std::string_view kOpenInterpretation = "OS_OPEN_REQUEST_NOT_PROOF_OF_VIEWER_RENDERING";
}  // namespace report_action_text

// The three actions, compared exactly.
enum class ReportAction { save, open, reveal };
std::optional<ReportAction> report_action_from_text(std::string_view text);

// What the actions reach outside the process: the save dialog, the desktop (how the handing over
// ended) and the PDF worker.
struct ReportActionServices {
  common::SaveDialog save_dialog;
  std::function<platform::DesktopOpen(const std::string& path)> open_file;
  std::function<platform::DesktopOpen(const std::string& path)> reveal_file;
  pdf_processing::PdfRuntime pdf_runtime;
};

// "No se pudo abrir el resultado", with the reason the desktop gave when it gave one.
std::string_view open_failure_text(platform::DesktopOpen outcome);

// The name the save dialog proposes for a report titled `title`: without trailing ".md", cut to
// 100 characters and trimmed, "Informe KAVRO" when nothing is left.
std::string report_proposed_name(std::string_view title);

// The `status` of what an action did:
// USER_REQUESTED_OPEN_DISPATCHED  "open" or "reveal" handed the managed copy to the desktop
// SAVED_AND_READBACK_VERIFIED     "save" wrote the document and read it back
KAVRO_ENUM(ReportActionStatus, USER_REQUESTED_OPEN_DISPATCHED, SAVED_AND_READBACK_VERIFIED);

// The `action` of a hand-over to the desktop, named as the command's action.
KAVRO_ENUM(DesktopHandOver, open, reveal);

// What an action did: opened or revealed ("action", "interpretation", the managed copy's
// "path"), or saved and read back ("bytes", "path", "sha256" and, for Word and PDF, the rest of
// the writer's receipt).
struct ReportActionDone {
  std::optional<DesktopHandOver> action{};
  std::optional<std::uint64_t> bytes{};
  std::optional<std::string> interpretation{};
  std::string path{};
  std::optional<std::string> sha256{};
  ReportActionStatus status = ReportActionStatus::USER_REQUESTED_OPEN_DISPATCHED;
  std::map<std::string, records::JsonValue> receipt{};  // the writer's other keys
};
const records::RecordTable& record_table(std::type_identity<ReportActionDone>);

// Runs `action` on the report `text` of chat `id`. Blocking. Results:
// - "open", "reveal": {action, interpretation, path (the managed copy), status}.
// - "save" as Markdown (a ".md" name; any extension but docx and pdf takes this way and is
//   refused by the output gate unless it is "md"): {bytes, path, sha256, status}, over the
//   bytes read back; as Word (".docx", or no extension) or PDF (".pdf"): the writer's receipt
//   with `status` "SAVED_AND_READBACK_VERIFIED". The document text is the report with its flow
//   and chart blocks rendered as Markdown.
// Errors: the managed copy's codes, "Resultado sin ruta", open_failure_text's,
// "Guardado cancelado", those of chosen_output_folder, the writers' and the output gate's codes,
// "Elige un nombre nuevo; no se sobrescriben archivos", "Sin permiso de escritura en la carpeta
// elegida" (a folder this user cannot enter or write, whatever the format), the scope and link checks' texts, "No se
// pudo guardar el documento completo" (the incomplete file is removed), "Verificación de
// documento no disponible", "No se pudo comprobar el documento guardado", "Documento guardado
// sin coincidencia de lectura; no se declara verificado".
std::expected<ReportActionDone, std::string> report_action_run(const std::filesystem::path& private_folder,
                                                              std::string_view id, std::string_view text,
                                                              ReportAction action, std::string_view title,
                                                              const ReportActionServices& services);

}  // namespace kavro::vertex
