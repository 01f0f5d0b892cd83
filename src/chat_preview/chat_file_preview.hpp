#pragma once
// What a file of the chat's authorised folder holds, or what a completed agent operation
// produced, as text to show the person, with its kind, digest and a coverage mark. Nothing is
// changed: no record, no grant, no file.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "flow_control/agent_runtime.hpp"
#include "chat_preview/preview_formats.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "records/record.hpp"

namespace kavro::chat_preview {

inline constexpr std::size_t kPreviewByteLimit = 1'048'576;
inline constexpr std::string_view kNoLiveFolder = "Selecciona la carpeta del archivo en este chat";

// A file of a chat's live folder that a preview may show: its canonical path and how it is read.
struct PreviewablePath {
  std::string resolved;
  std::string extension;  // lower-cased
  PreviewFormat format = PreviewFormat::PlainText;
};

// The file `relative` of the live folder `root` as a preview reaches it: an existing entry under
// the path rules (no link on the way, nothing protected, inside the folder), of a previewable
// format. Refusals: "Ruta de archivo ausente", "El archivo ya no existe." (a name on the way is
// missing, before any link), the codes of the path rules, "Vista previa no disponible para este
// formato".
std::expected<PreviewablePath, std::string> previewable_path(const std::string& root, std::string_view relative);

// A file as the side panel shows it: how much of it the text covers, its kind, the SHA-256 of
// the bytes read, the text (an SVG chart as Base64) and its title, the path shown or a web
// read's address. A web read's stored result may lack the coverage, digest or address: null.
struct FilePreview {
  // One of the kCoverage marks, or a web read's as its stored result holds it: a text, since a
  // journal written by another version may hold any.
  std::optional<std::string> coverage;
  PreviewKind kind = PreviewKind::text;
  std::optional<std::string> sha256;
  std::string text;
  std::optional<std::string> title;
};
const records::RecordTable& record_table(std::type_identity<FilePreview>);

// The preview of the file `path` of the chat's live folder,
// or, when `operation_id` is given, for the output of the chat's completed operation of that id
// (its own path is used, `path` is not). A web read is answered from its stored result and needs
// no folder. Refusals are Spanish sentences, or the codes of the path rules, the scope check, the
// Office text extraction and the PDF extraction, unchanged.
//
// The journal lock is held while the journal, the grant and the file are read (at most 1 MB, once);
// the bytes read are then turned into text without it, a PDF by the worker on the same file
// pinned to the digest of those bytes, so the agent's other commands are not held up for as long
// as the worker takes. Blocks for that long; callers run it on a blocking-pool thread. A PDF
// extraction ends early when the chat is stopped while it runs; a stop given before the preview
// began does not cancel it.
std::expected<FilePreview, std::string> agent_read_chat_file(flow_control::AgentRuntime& runtime,
                                                             std::string_view conversation,
                                                             const std::optional<std::string>& operation_id,
                                                             std::string_view path,
                                                             const pdf_processing::PdfRuntime& pdf_runtime);

}  // namespace kavro::chat_preview
