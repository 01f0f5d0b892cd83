#pragma once
// A PDF document made from a plain text and a title by the PDF worker, taken only when the
// worker proves it wrote it, opened it again and read its text back. The text is screened
// before it leaves the process; nothing is written to disk here.
#include <atomic>
#include <expected>
#include <string>
#include <string_view>

#include "pdf_processing/pdf_runtime.hpp"

namespace kavro::pdf_processing {

inline constexpr std::size_t kExportTextMaxBytes = 262'144;
inline constexpr std::size_t kExportTitleMaxBytes = 240;
inline constexpr std::size_t kExportDocumentMaxBytes = 4'000'000;
// What the worker states once it has reopened the document and read its text back.
inline constexpr std::string_view kReadBackIntegrity = "PDF_REOPENED_AND_TEXT_READ";

// The document's bytes, or "PDF_EXPORT_TEXT_REJECTED" (text over 262,144 bytes, title over 240
// bytes, or secret-like text; nothing is started), "PDF_OUTPUT_BYTES_MISSING",
// "PDF_OUTPUT_ENCODING_INVALID", "PDF_OUTPUT_INTEGRITY_INVALID", or a code of the runtime run.
std::expected<std::string, std::string> pdf_export_from_text(const PdfRuntime& runtime, std::string_view text,
                                                             std::string_view title, const std::atomic<bool>& cancel);

}  // namespace kavro::pdf_processing
