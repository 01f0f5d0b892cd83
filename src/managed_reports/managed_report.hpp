#pragma once
// Managed reports: Markdown results written once into the private folder's `reports`, under a
// name bound to their content, counted against a quota and read back byte for byte before they
// count as delivered. A report is never rewritten or deleted here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "records/report_delivery_status.hpp"

namespace kavro::managed_reports {

// The receipt of a written report.
struct ReportReceipt {
  std::uint64_t bytes = 0;
  std::string kind;           // "markdown"
  std::string name;           // the report file name
  std::filesystem::path path; // the canonical reports folder joined with the name
  std::string sha256;         // of the content, lower-case hex
  records::ReportDeliveryStatus status = records::ReportDeliveryStatus::FILE_CREATED_AND_READBACK_VERIFIED;
  std::string storage_scope;  // "APP_MANAGED_OUTPUT_ONLY_NO_PROJECT_GRANT"
  std::string title;

  bool operator==(const ReportReceipt&) const = default;
};

// The receipt as a JSON object, its members in byte order of the keys.
nlohmann::json report_receipt_to_json(const ReportReceipt& receipt);

// Writes the report of `identity` and `content` (UTF-8 Markdown) into
// `private_folder`/reports, creating that folder when missing, and returns its receipt once the
// file reads back exactly. A report that already exists is read back instead of written and not
// counted against the quota again. Errors: those of report_file_name and
// resolve_reports_folder; "REPORT_UTF8_REQUIRED" (content that is not UTF-8, before anything is
// written); the codes of private_directory_pin, check_report_quota and
// verify_handle_within_scope; "Archivo con enlaces múltiples bloqueado";
// "REPORT_FILE_UNAVAILABLE" (the file cannot be opened or another opener holds it; for a new
// report, a file of that name appeared meanwhile); "REPORT_WRITE_FAILED" (writing or syncing
// failed: the partial file is removed, so a later write starts afresh); the codes of
// managed_report_read; "REPORT_READBACK_MISMATCH".
std::expected<ReportReceipt, std::string> managed_report_write(
    const std::filesystem::path& private_folder, std::string_view identity,
    std::string_view content);

// The report of `identity` and `expected_content`, only when its file holds exactly that
// content. Errors: those of report_file_name and resolve_reports_folder (a missing reports
// folder is "REPORT_DIRECTORY_LINK_DENIED"); the codes of private_directory_pin and
// verify_handle_within_scope; "Archivo con enlaces múltiples bloqueado";
// "REPORT_FILE_UNAVAILABLE"; "REPORT_METADATA_FAILED"; "REPORT_REGULAR_FILE_REQUIRED" (a folder,
// a symbolic link or another non-regular file at the name); "REPORT_READ_FAILED";
// "REPORT_CONTENT_CHANGED_OR_LIMIT"; "REPORT_UTF8_REQUIRED".
std::expected<std::string, std::string> managed_report_read(
    const std::filesystem::path& private_folder, std::string_view identity,
    std::string_view expected_content);

}  // namespace kavro::managed_reports
