#pragma once
// Finished document bytes (a spreadsheet, a presentation, a chart, a PDF) written as a new file
// under an authorised folder: the bytes must carry their format's signature; the file is placed
// by the output path gate, created new, written, synced, read back and compared byte for byte.
// The documents themselves were validated by their generators.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "artifacts/output_path_gate.hpp"

namespace kavro::artifacts {

namespace verified_write_code {
inline constexpr std::string_view kOutputSizeLimit = "ARTIFACT_OUTPUT_SIZE_LIMIT";
inline constexpr std::string_view kFormatMismatch = "ARTIFACT_FORMAT_MISMATCH";
inline constexpr std::string_view kCreateDenied = "ARTIFACT_CREATE_DENIED_OR_ALREADY_EXISTS";
inline constexpr std::string_view kWriteFailed = "ARTIFACT_WRITE_FAILED_NEW_FILE_MAY_REQUIRE_REVIEW";
inline constexpr std::string_view kReadbackSeekFailed = "ARTIFACT_READBACK_SEEK_FAILED";
inline constexpr std::string_view kReadbackFailed = "ARTIFACT_READBACK_FAILED";
inline constexpr std::string_view kFileReadbackMismatch = "ARTIFACT_FILE_READBACK_MISMATCH";
}  // namespace verified_write_code

inline constexpr std::size_t kVerifiedArtifactMaxBytes = 4'194'304;

// Writes `bytes` of `format` ("xlsx", "pptx", "pdf" or "svg", lower case) as the new file
// `relative` under `root`; the receipt (an object) or the first code met (for the person,
// `reader`, a folder that refuses this user is told in words). Blocking.
std::expected<nlohmann::json, std::string> write_verified_artifact(const std::string& root, std::string_view relative,
                                                                   std::string_view format, std::string_view bytes,
                                                                   RefusalReader reader = RefusalReader::records);

}  // namespace kavro::artifacts
