#pragma once
// The local scan of a text attachment (md, txt, csv, json) before anything of it may reach the
// model: the whole file is read once, binary content, invalid UTF-8 and secret-like content
// anywhere in it are refused, characters and lines are counted and a bounded excerpt is kept.
// Its JSON and CSV structure is not interpreted, and the result says so.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"

namespace kavro::intake {

inline constexpr std::size_t kTextExcerptMaxBytes = 262'144;

inline constexpr std::string_view kScanCancelledText = "Análisis cancelado";
inline constexpr std::string_view kScanReadFailedText = "Lectura local falló";
inline constexpr std::string_view kScanGrewText = "Adjunto cambió durante análisis";
inline constexpr std::string_view kScanBinaryText = "Contenido binario; no se tratará como texto UTF-8";
inline constexpr std::string_view kScanNotUtf8Text = "Texto debe ser UTF-8";
inline constexpr std::string_view kScanSecretText = "Contenido sensible bloqueado durante el escaneo local";
inline constexpr std::string_view kScanIncompleteText = "Texto incompleto o adjunto cambió";

inline constexpr std::string_view kCoverageComplete = "COMPLETE_TEXT_EXTRACTED";
inline constexpr std::string_view kCoverageBoundedExcerpt = "FULL_LOCAL_SCAN_BOUNDED_PREFIX_EXCERPT";

// Where the scan publishes its progress {bytes_read, name, profile: "text", status:
// "ANALYZING_LOCAL", total_bytes}: once per 4,000,000 bytes and at the last chunk.
struct ScanProgress {
  IntakeState& state;
  std::string_view conversation;
  std::string_view name;  // the attachment's name
};

// Scans the open file `fd` from its current position; `expected_bytes` is the size recorded
// for it. The result object: bytes_scanned, characters_observed, coverage, csv_structure,
// excerpt_bytes, excerpt_limit_bytes, json_syntax, lines_observed, semantic_analysis,
// text_excerpt (keys in that order). Errors: the texts above; no partial result.
std::expected<nlohmann::json, std::string> scan_local_text(int fd, std::uint64_t expected_bytes,
                                                           const common::CancelFlag& cancel,
                                                           const ScanProgress& progress);

}  // namespace kavro::intake
