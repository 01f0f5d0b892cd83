#pragma once
// OOXML packages assembled in memory: the parts are checked one by one (names, sizes, XML,
// relationships), zipped with the fixed entry settings, and the container is opened again and
// compared part by part before its bytes are returned.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::artifacts {

namespace package_code {
inline constexpr std::string_view kPartCountLimit = "ARTIFACT_PART_COUNT_LIMIT";
inline constexpr std::string_view kDuplicatePart = "ARTIFACT_DUPLICATE_PART";
inline constexpr std::string_view kPathDenied = "ARTIFACT_PACKAGE_PATH_DENIED";
inline constexpr std::string_view kSizeLimit = "ARTIFACT_PACKAGE_SIZE_LIMIT";
inline constexpr std::string_view kRelationshipInvalid = "ARTIFACT_RELATIONSHIP_INVALID";
inline constexpr std::string_view kExternalRelationshipDenied = "ARTIFACT_EXTERNAL_RELATIONSHIP_DENIED";
inline constexpr std::string_view kRelationshipTargetMissing = "ARTIFACT_RELATIONSHIP_TARGET_MISSING";
inline constexpr std::string_view kRelationshipLocationInvalid = "ARTIFACT_RELATIONSHIP_LOCATION_INVALID";
inline constexpr std::string_view kRelationshipTargetInvalid = "ARTIFACT_RELATIONSHIP_TARGET_INVALID";
inline constexpr std::string_view kRelationshipEscapeDenied = "ARTIFACT_RELATIONSHIP_ESCAPE_DENIED";
inline constexpr std::string_view kRelationshipPartMissing = "ARTIFACT_RELATIONSHIP_PART_MISSING";
inline constexpr std::string_view kZipWriteFailed = "ARTIFACT_ZIP_WRITE_FAILED";
inline constexpr std::string_view kZipReadbackFailed = "ARTIFACT_ZIP_READBACK_FAILED";
inline constexpr std::string_view kPartCountMismatch = "ARTIFACT_PART_COUNT_MISMATCH";
inline constexpr std::string_view kPartMissing = "ARTIFACT_PART_MISSING";
inline constexpr std::string_view kPartSizeLimit = "ARTIFACT_PART_SIZE_LIMIT";
inline constexpr std::string_view kCrcOrUtf8Invalid = "ARTIFACT_CRC_OR_UTF8_INVALID";
inline constexpr std::string_view kContentReadbackMismatch = "ARTIFACT_CONTENT_READBACK_MISMATCH";
}  // namespace package_code

inline constexpr std::size_t kPackageMaxParts = 64;
inline constexpr std::size_t kPackagePartMaxBytes = 2'097'152;
inline constexpr std::size_t kPackageTotalMaxBytes = 8'388'608;
inline constexpr std::size_t kPackageContainerMaxBytes = 4'194'304;

// One part of a package: its name inside the package ("xl/worksheets/sheet1.xml", no leading
// "/") and its content, UTF-8 XML for every writer here.
struct PackagePart {
  std::string name;
  std::string data;
};

// The verified container of `parts`, in list order, or the first code met.
std::expected<std::string, std::string> write_package_parts(std::vector<PackagePart> parts);

}  // namespace kavro::artifacts
