#pragma once
// Text from one PDF file inside an authorised folder, read by the PDF worker and proved to belong
// to that file: the folder, the folders down to the file and the file itself are held open, the
// file's name, size and header are checked, its digest is computed (and compared with the one
// recorded when the person chose it, when there is one), and the worker's answer is taken only
// when it reports the same digest and size and its text is neither too long nor secret-like.
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "pdf_processing/pdf_runtime.hpp"

namespace kavro::pdf_processing {

inline constexpr std::uint64_t kSourceMaxBytes = 500'000'000;
inline constexpr std::size_t kExtractedTextMaxBytes = 262'144;

// Extracts the text of `relative` below `root` (a folder the person authorised; the canonical
// form is taken here). The result is the worker's: `source_sha256`, `source_bytes`, `text`,
// `coverage`, `pages` and what else it reports, with `runtime_manifest_sha256`,
// `resource_limits` and `source_path` (`relative` as given) added. Errors: the codes of this
// area, those of resolve_workspace_path, and "HANDLE_PATH_ERROR" / "HANDLE_SCOPE_DENIED".
// Blocks for the whole extraction; callers run it on a blocking-pool thread.
std::expected<nlohmann::json, std::string> pdf_extract_pinned(const PdfRuntime& runtime, const std::string& root,
                                                              std::string_view relative,
                                                              const std::atomic<bool>& cancel,
                                                              const std::optional<std::string>& expected_sha256);

// The sentence for the person for a failed extraction: "El PDF tardó demasiado en leerse" for the
// worker's or the source hash's time-out, "Ese PDF está protegido" for the worker's refusal of an
// encrypted file, else "No se pudo extraer texto de ese PDF". Decided on the codes, never on a
// word found inside one.
std::string pdf_failure_text(std::string_view error);

}  // namespace kavro::pdf_processing
