/*
 * Decides from a path's name alone whether a file can be previewed and which reader it needs. The
 * extension is cut out and lower-cased first, then looked up in constant tables; capability names
 * have a table of their own. Nothing here opens a file or keeps state between calls.
 */
#include "chat_preview/preview_formats.hpp"

#include <algorithm>
#include <array>

#include "records/capability.hpp"

namespace kavro::chat_preview {
namespace {

namespace capability = records::capability;

constexpr std::array<std::string_view, 17> kPlainTextExtensions = {
    "rs",  "py",  "ts",  "js",  "txt", "csv", "svg",  "tsx",  "mjs",
    "cjs", "jsx", "css", "xml", "log", "json", "toml", "html"};
constexpr std::array<std::string_view, 3> kOfficeExtensions = {"docx", "xlsx", "pptx"};
constexpr std::array<std::string_view, 8> kPreviewableCapabilities = {
    capability::kReport,     capability::kReadFile,   capability::kWriteFile,  capability::kExportPdf,
    capability::kExportDocx, capability::kExportXlsx, capability::kExportPptx, capability::kExportChart};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<std::string> lower_case_extension(std::string_view path) {
  // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  // ".env" has no extension; "notes." has an empty one, which preview_format then refuses.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// The comparison is exact, so "PDF" finds nothing unless it was lower-cased first.
std::optional<PreviewFormat> preview_format(std::string_view extension) {
  if (extension == "md") return PreviewFormat::Markdown;
  if (extension == "pdf") return PreviewFormat::Pdf;
  if (listed(kOfficeExtensions, extension)) return PreviewFormat::Office;
  if (listed(kPlainTextExtensions, extension)) return PreviewFormat::PlainText;
  return std::nullopt;
}

bool previewable_capability(std::string_view name) { return listed(kPreviewableCapabilities, name); }

}  // namespace kavro::chat_preview
