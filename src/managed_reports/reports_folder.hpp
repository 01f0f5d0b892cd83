#pragma once
// The folder `reports` of the private folder, where managed reports live, and its quota.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kavro::managed_reports {

inline constexpr std::size_t kReportsMaxEntries = 512;
inline constexpr std::uint64_t kReportsMaxBytes = 64'000'000;

enum class ReportsFolderUse { Read, Write };

// The canonical path of `private_folder`/reports, the scope of every report access. The
// private folder must be named "private-r8" ("REPORT_STORAGE_NAMESPACE_DENIED") and, like the
// reports folder, be no symbolic link and have readable metadata
// ("REPORT_DIRECTORY_LINK_DENIED"). For a write a missing reports folder is created (mode
// 0700, that one level only); for a read it is "REPORT_DIRECTORY_LINK_DENIED".
// "REPORT_DIRECTORY_UNAVAILABLE" when it cannot be created or canonicalised.
std::expected<std::filesystem::path, std::string> resolve_reports_folder(
    const std::filesystem::path& private_folder, ReportsFolderUse use);

// Whether a new report of `new_bytes` fits in the open reports folder `folder_fd`: fewer than
// 512 entries now (files and folders alike, at most 513 read) and at most 64,000,000 bytes
// with it (file sizes as listed, folders 0, the sum saturating). Errors:
// "REPORT_QUOTA_UNAVAILABLE" (the folder or an entry cannot be read),
// "REPORT_STORAGE_LIMIT_512_FILES_64MB".
std::expected<void, std::string> check_report_quota(int folder_fd, std::uint64_t new_bytes);

}  // namespace kavro::managed_reports
