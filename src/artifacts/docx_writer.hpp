#pragma once
// Word documents from Markdown-like text, written as new files under an authorised folder: a
// three-part package built and checked in memory, created new, read back through the same
// descriptor, compared byte for byte and checked again before the receipt is given.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "artifacts/output_path_gate.hpp"

namespace kavro::artifacts {

namespace docx_code {
inline constexpr std::string_view kTextSizeLimit = "DOCX_TEXT_SIZE_LIMIT";
inline constexpr std::string_view kSensitiveContentBlocked = "DOCX_SENSITIVE_CONTENT_BLOCKED";
inline constexpr std::string_view kPackageFailed = "DOCX_PACKAGE_FAILED";
inline constexpr std::string_view kPackageSizeLimit = "DOCX_PACKAGE_SIZE_LIMIT";
inline constexpr std::string_view kZipInvalid = "DOCX_ZIP_INVALID";
inline constexpr std::string_view kPartCountInvalid = "DOCX_PART_COUNT_INVALID";
inline constexpr std::string_view kPartMissing = "DOCX_PART_MISSING";
inline constexpr std::string_view kPartSizeLimit = "DOCX_PART_SIZE_LIMIT";
inline constexpr std::string_view kCrcOrUtf8Invalid = "DOCX_CRC_OR_UTF8_INVALID";
inline constexpr std::string_view kContentReadbackMismatch = "DOCX_CONTENT_READBACK_MISMATCH";
inline constexpr std::string_view kXmlDtdDenied = "DOCX_XML_DTD_DENIED";
inline constexpr std::string_view kXmlStructureInvalid = "DOCX_XML_STRUCTURE_INVALID";
inline constexpr std::string_view kXmlInvalid = "DOCX_XML_INVALID";
inline constexpr std::string_view kCreateDenied = "DOCX_CREATE_DENIED_OR_ALREADY_EXISTS";
inline constexpr std::string_view kWriteFailed = "DOCX_WRITE_FAILED_NEW_FILE_MAY_REQUIRE_REVIEW";
inline constexpr std::string_view kReadbackSeekFailed = "DOCX_READBACK_SEEK_FAILED";
inline constexpr std::string_view kReadbackFailed = "DOCX_READBACK_FAILED";
inline constexpr std::string_view kFileReadbackMismatch = "DOCX_FILE_READBACK_MISMATCH";
}  // namespace docx_code

inline constexpr std::size_t kDocxTextMaxBytes = 262'144;
inline constexpr std::size_t kDocxPackageMaxBytes = 1'048'576;

// The package of a body (the three entries in order), or "DOCX_PACKAGE_FAILED". No checks.
std::expected<std::string, std::string> docx_package(std::string_view body);

// Checks package bytes: a ZIP of exactly the three expected entries, each equal to its text
// (`body` for the document part) and one well-formed XML element without a type declaration.
std::expected<void, std::string> verify_docx_package(std::string_view package, std::string_view body);

// Writes `text` as a new Word document `relative` under `root`; the receipt (an object) or the
// first code met (for the person, `reader`, a folder that refuses this user is told in words).
// Blocking.
std::expected<nlohmann::json, std::string> write_docx_document(const std::string& root, std::string_view relative,
                                                               std::string_view text,
                                                               RefusalReader reader = RefusalReader::records);

}  // namespace kavro::artifacts
