#pragma once
// The formats a chat file preview shows: which file extensions, which operation outputs, and
// the coverage mark and kind each answer carries.
#include <optional>
#include <string>
#include <string_view>

#include "records/enum.hpp"

namespace kavro::chat_preview {

// How completely the shown text stands for the file.
inline constexpr std::string_view kCoverageWholeFile = "COMPLETE_BOUNDED_FILE_READ";
inline constexpr std::string_view kCoverageOfficeParts = "BOUNDED_PRIMARY_OFFICE_PARTS_ONLY";
inline constexpr std::string_view kCoveragePdfPartial = "PARTIAL_BOUNDED_PDF_EXTRACTION";
inline constexpr std::string_view kCoverageChartReadback = "GENERATED_DATA_CHART_READBACK";

// What the interface draws: plain text, Markdown, or an SVG image (its text in Base64).
KAVRO_ENUM(PreviewKind, text, markdown, image_svg);

// How a previewable file's bytes become text.
enum class PreviewFormat { PlainText, Markdown, Office, Pdf };

// The ASCII lower-cased extension of the last component of `path` (the text after its last '.'),
// or none when the name has no '.' or begins with its only one.
std::optional<std::string> lower_case_extension(std::string_view path);

// The format of a lower-cased extension among the 22 previewable ones, or none.
std::optional<PreviewFormat> preview_format(std::string_view extension);

// Whether a completed operation of `capability` has an output file that may be previewed
// (web reads are shown from their stored result instead).
bool previewable_capability(std::string_view capability);

}  // namespace kavro::chat_preview
