#include "chat_preview/chat_file_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "chat_preview/preview_formats.hpp"
#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "flow_control/runtime_helpers.hpp"
#include "intake/office_text.hpp"
#include "local/file_handle.hpp"
#include "local/path_code.hpp"
#include "local/path_rules.hpp"
#include "pdf_processing/text_extraction.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/capability.hpp"
#include "records/record_table.hpp"

namespace kavro::chat_preview {
namespace {

using nlohmann::json;
using Answer = std::expected<FilePreview, std::string>;

constexpr std::string_view kResultUnavailable = "Resultado no disponible para esta conversación";
constexpr std::string_view kSourceUnavailable = "Contenido de fuente no disponible";
constexpr std::string_view kSourceOutOfBounds = "Contenido fuera de límites";
constexpr std::string_view kOutOfScope = "Archivo fuera del alcance autorizado";
constexpr std::string_view kPathMissing = "Ruta de archivo ausente";
constexpr std::string_view kFormatNotPreviewable = "Vista previa no disponible para este formato";
constexpr std::string_view kFileUnavailable = "Archivo no disponible";
constexpr std::string_view kRegularFileRequired = "Se requiere un archivo regular";
constexpr std::string_view kReadFailed = "Lectura falló";
constexpr std::string_view kTooLarge = "Vista previa limitada a 1 MB; usa un procesador compatible para archivos mayores";
constexpr std::string_view kChangedSinceResult = "El archivo cambió desde el resultado observado";
// The file, or a folder on its way, is no longer there: said as such rather than as the link that
// the path's check takes a missing name for.
constexpr std::string_view kFileGone = "El archivo ya no existe.";
constexpr std::string_view kPdfWithoutText = "PDF sin texto extraíble";
constexpr std::string_view kNotUtf8 = "Vista previa requiere texto UTF-8";
constexpr std::string_view kSensitive = "Contenido sensible bloqueado";

using common::fail;

const std::string* text_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> text_or_null(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

FilePreview answer(std::optional<std::string> coverage, PreviewKind kind, std::optional<std::string> sha256,
                   std::string text, std::optional<std::string> title) {
  return FilePreview{std::move(coverage), kind, std::move(sha256), std::move(text), std::move(title)};
}

// A web read is shown from what it stored; no folder is touched.
Answer web_read_answer(const agent::Operation& operation) {
  const json& result = operation.result.get();
  const std::string* text = text_member(result, "text");
  if (!text) return fail(kSourceUnavailable);
  if (text->size() > kPreviewByteLimit || private_storage::contains_secret_like_text_extended(*text)) {
    return fail(kSourceOutOfBounds);
  }
  return answer(text_or_null(text_member(result, "coverage")), PreviewKind::text,
                text_or_null(text_member(result, "sha256")), *text, text_or_null(text_member(result, "url")));
}

// A file of the live folder as read under the journal lock.
struct FileRead {
  std::string root;      // the grant's folder
  std::string relative;  // the path shown, as the caller or the operation gave it
  std::string extension;
  PreviewFormat format = PreviewFormat::PlainText;
  bool chart_output = false;  // the output of an export_chart operation
  std::string bytes;
  std::string sha256;
};

// Opens the resolved file without following a link, proves it lies in the folder and has one
// link, and reads it whole up to the preview's limit.
std::expected<std::string, std::string> read_checked_file(const std::string& resolved, const std::string& root) {
  // Non-blocking, so that a named pipe put in the file's place cannot hold the reader.
  common::UniqueFd file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return fail(kFileUnavailable);
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(kFileUnavailable);
  // A folder always has several links here; it is refused as what it is.
  if (!S_ISDIR(info.st_mode)) {
    KAVRO_TRY(common::ensure_single_link_file(file.get()));
  }
  if (!S_ISREG(info.st_mode)) return fail(kRegularFileRequired);
  auto bytes = local::read_up_to(file.get(), kPreviewByteLimit + 1);
  if (!bytes) return fail(kReadFailed);
  if (bytes->size() > kPreviewByteLimit) return fail(kTooLarge);
  return std::move(*bytes);
}

// Everything that needs the journal: the operation, the grant, and the file read through them.
// A web read's answer is complete here.
std::expected<std::variant<FilePreview, FileRead>, std::string> read_under_journal_lock(
    flow_control::AgentRuntime& runtime, std::string_view conversation, const std::optional<std::string>& operation_id,
    std::string_view path) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(flow_control::agent_journal_usable(state));
  const agent::Operation* operation = nullptr;
  if (operation_id) {
    const auto& operations = state->journal.operations;
    const auto found = std::find_if(operations.begin(), operations.end(), [&](const agent::Operation& candidate) {
      return candidate.id == *operation_id && candidate.conversation == conversation &&
             candidate.status == records::OperationStatus::COMPLETED;
    });
    if (found == operations.end()) return fail(kResultUnavailable);
    operation = &*found;
    if (operation->proposal.capability == records::capability::kWebRead) return web_read_answer(*operation);
  }
  const flow_control::LiveGrant* grant = flow_control::agent_live_grant(*state, conversation);
  if (!grant) return fail(kNoLiveFolder);

  FileRead read;
  read.root = grant->root.string();
  read.relative = std::string(path);
  if (operation) {
    if (!operation->root || *operation->root != grant->root ||
        !previewable_capability(operation->proposal.capability)) {
      return fail(kOutOfScope);
    }
    read.relative = operation->proposal.path;
    read.chart_output = operation->proposal.capability == records::capability::kExportChart;
  }
  auto file = KAVRO_TRY(previewable_path(read.root, read.relative));
  read.extension = std::move(file.extension);
  read.format = file.format;

  auto bytes = KAVRO_TRY(read_checked_file(file.resolved, read.root));
  read.bytes = std::move(bytes);
  read.sha256 = common::sha256_hex(read.bytes);
  if (operation) {
    const std::string* recorded = text_member(operation->result.get(), "sha256");
    if (recorded && *recorded != read.sha256) return fail(kChangedSinceResult);
  }
  return read;
}

struct ShownText {
  std::string text;
  std::string coverage;
};

// The bytes read as text, by format.
std::expected<ShownText, std::string> text_of(const FileRead& read, const pdf_processing::PdfRuntime& pdf_runtime,
                                              const common::CancelFlag& cancel) {
  switch (read.format) {
    case PreviewFormat::Pdf: {
      auto extracted =
          KAVRO_TRY(pdf_processing::pdf_extract_pinned(pdf_runtime, read.root, read.relative, *cancel, read.sha256));
      const std::string* coverage = text_member(extracted, "coverage");
      const std::string* text = text_member(extracted, "text");
      if (!text) return fail(kPdfWithoutText);
      return ShownText{*text, coverage ? *coverage : std::string(kCoveragePdfPartial)};
    }
    case PreviewFormat::Office: {
      auto text = KAVRO_TRY(intake::office_extract_text(read.bytes, read.extension));
      return ShownText{std::move(text), std::string(kCoverageOfficeParts)};
    }
    case PreviewFormat::PlainText:
    case PreviewFormat::Markdown:
      if (!common::is_valid_utf8(read.bytes)) return fail(kNotUtf8);
      return ShownText{read.bytes, std::string(kCoverageWholeFile)};
  }
  return fail(kFormatNotPreviewable);
}

// True when a name on the way from `root` to `relative` does not exist, before any link: a dangling
// or real link stays refused as a link.
bool missing_on_the_way(const std::string& root, std::string_view relative) {
  auto pieces = local::relative_path_names(relative);
  if (!pieces) return false;
  std::string current = root;
  for (const local::PathPiece& piece : *pieces) {
    current += '/';
    current += piece.text;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(info.st_mode)) return false;
  }
  return false;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<FilePreview>) {
  using namespace records;
  static const RecordTable table("FilePreview", refuse_undeclared, {
      required<&FilePreview::coverage>("coverage"),
      required<&FilePreview::kind>("kind"),
      required<&FilePreview::sha256>("sha256"),
      required<&FilePreview::text>("text"),
      required<&FilePreview::title>("title"),
  });
  return table;
}

std::expected<PreviewablePath, std::string> previewable_path(const std::string& root, std::string_view relative) {
  if (relative.empty()) return fail(kPathMissing);
  auto resolved = local::resolve_workspace_path(root, relative);
  if (!resolved) {
    const bool unreachable = resolved.error() == local::path_code::kLinkDenied || resolved.error() == local::path_code::kPathUnavailable;
    if (unreachable && missing_on_the_way(root, relative)) return fail(kFileGone);
    return std::unexpected(std::move(resolved.error()));
  }
  auto extension = lower_case_extension(*resolved);
  auto format = extension ? preview_format(*extension) : std::nullopt;
  if (!format) return fail(kFormatNotPreviewable);
  return PreviewablePath{std::move(*resolved), std::move(*extension), *format};
}

std::expected<FilePreview, std::string> agent_read_chat_file(flow_control::AgentRuntime& runtime,
                                                             std::string_view conversation,
                                                             const std::optional<std::string>& operation_id,
                                                             std::string_view path,
                                                             const pdf_processing::PdfRuntime& pdf_runtime) {
  // Taken before the journal lock: the two registries are never held together. A flag already set
  // stopped earlier work (a stop, or a new grant, which stops the chat's work and stays set until
  // new work is admitted); a preview asked for afterwards is not cancelled by it and runs on a flag
  // of its own, bounded by the PDF worker's time limit.
  common::CancelFlag cancel = flow_control::agent_chat_cancel_flag(runtime.cancellation, conversation);
  if (cancel->load()) cancel = common::make_cancel_flag();
  auto checked = KAVRO_TRY(read_under_journal_lock(runtime, conversation, operation_id, path));
  if (auto* finished = std::get_if<FilePreview>(&checked)) return std::move(*finished);
  const FileRead& read = std::get<FileRead>(checked);

  auto shown = KAVRO_TRY(text_of(read, pdf_runtime, cancel));
  if (read.chart_output && read.extension == "svg") {
    return answer(std::string(kCoverageChartReadback), PreviewKind::image_svg, read.sha256,
                  common::base64_encode(read.bytes), read.relative);
  }
  if (flow_control::contains_any_secret_like_text(shown.text)) return fail(kSensitive);
  const PreviewKind kind = read.format == PreviewFormat::Markdown ? PreviewKind::markdown : PreviewKind::text;
  return answer(std::move(shown.coverage), kind, read.sha256, std::move(shown.text), read.relative);
}

}  // namespace kavro::chat_preview
