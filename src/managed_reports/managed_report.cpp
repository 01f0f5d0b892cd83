#include "managed_reports/managed_report.hpp"
#include "common/fail.hpp"
#include "common/utf8.hpp"
#include "common/fd_io.hpp"

#include "common/digest.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "managed_reports/report_name.hpp"
#include "managed_reports/reports_folder.hpp"
#include "private_storage/directory_pin.hpp"
#include "private_storage/handle_scope.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace kavro::managed_reports {
namespace {

using common::fail;

// No other opener of our own may use the file while it is held (an advisory lock: Linux has
// no share modes, and only this program honours it).
bool hold_exclusively(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// An opened report (new or existing) lies in the reports folder, is a regular file and has one
// hard link.
std::expected<void, std::string> check_opened_report(int fd, const std::filesystem::path& scope) {
  KAVRO_TRY(private_storage::verify_handle_within_scope(fd, scope));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("REPORT_METADATA_FAILED");
  if (!S_ISREG(info.st_mode)) return fail("REPORT_REGULAR_FILE_REQUIRED");
  return common::ensure_single_link_file(fd);
}

// Opens an existing report read-only without following a link at its name.
std::expected<common::UniqueFd, std::string> open_existing(int folder_fd, const std::string& name) {
  common::UniqueFd fd(::openat(folder_fd, name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ELOOP) return fail("REPORT_REGULAR_FILE_REQUIRED");  // a link at the name
    return fail("REPORT_FILE_UNAVAILABLE");
  }
  if (!hold_exclusively(fd.get())) return fail("REPORT_FILE_UNAVAILABLE");
  return fd;
}

// Removes the file this write created, and only that file.
void remove_created(int folder_fd, const std::string& name, int fd) {
  struct stat created {}, entry {};
  if (::fstat(fd, &created) == 0 &&
      ::fstatat(folder_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      created.st_dev == entry.st_dev && created.st_ino == entry.st_ino) {
    ::unlinkat(folder_fd, name.c_str(), 0);
  }
}

// Creates the new report, writes and syncs it. Whatever fails after the file exists removes it
// again, so a failed write leaves no partial report behind.
std::expected<void, std::string> create_report(int folder_fd, const std::string& name,
                                               const std::filesystem::path& scope,
                                               std::string_view content) {
  common::UniqueFd fd(::openat(folder_fd, name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail("REPORT_FILE_UNAVAILABLE");
  if (!hold_exclusively(fd.get())) {
    remove_created(folder_fd, name, fd.get());
    return fail("REPORT_FILE_UNAVAILABLE");
  }
  if (auto checked = check_opened_report(fd.get(), scope); !checked) {
    remove_created(folder_fd, name, fd.get());
    return std::unexpected(checked.error());
  }
  if (!common::write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
    remove_created(folder_fd, name, fd.get());
    return fail("REPORT_WRITE_FAILED");
  }
  return {};
}

}  // namespace

nlohmann::json report_receipt_to_json(const ReportReceipt& receipt) {
  nlohmann::json json = nlohmann::json::object();
  json["bytes"] = receipt.bytes;
  json["kind"] = receipt.kind;
  json["name"] = receipt.name;
  json["path"] = receipt.path.native();
  json["sha256"] = receipt.sha256;
  json["status"] = records::enum_name(receipt.status);
  json["storage_scope"] = receipt.storage_scope;
  json["title"] = receipt.title;
  return json;
}

std::expected<ReportReceipt, std::string> managed_report_write(
    const std::filesystem::path& private_folder, std::string_view identity,
    std::string_view content) {
  const std::string name = KAVRO_TRY(report_file_name(identity, content));
  if (!common::is_valid_utf8(content)) return fail("REPORT_UTF8_REQUIRED");

  const std::filesystem::path scope = KAVRO_TRY(resolve_reports_folder(private_folder, ReportsFolderUse::Write));
  const auto pin = KAVRO_TRY(private_storage::private_directory_pin(scope));
  const int folder_fd = pin.fd.get();

  struct stat existing {};
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    KAVRO_TRY(check_report_quota(folder_fd, content.size()));
    KAVRO_TRY(create_report(folder_fd, name, scope, content));
  } else {
    const auto fd = KAVRO_TRY(open_existing(folder_fd, name));
    KAVRO_TRY(check_opened_report(fd.get(), scope));
  }

  const std::string text = KAVRO_TRY(managed_report_read(private_folder, identity, content));
  if (text != content) return fail("REPORT_READBACK_MISMATCH");

  return ReportReceipt{
      .bytes = content.size(),
      .kind = "markdown",
      .name = name,
      .path = scope / name,
      .sha256 = common::sha256_hex(content),
      .status = records::ReportDeliveryStatus::FILE_CREATED_AND_READBACK_VERIFIED,
      .storage_scope = "APP_MANAGED_OUTPUT_ONLY_NO_PROJECT_GRANT",
      .title = report_title(content),
  };
}

std::expected<std::string, std::string> managed_report_read(
    const std::filesystem::path& private_folder, std::string_view identity,
    std::string_view expected_content) {
  const std::string name = KAVRO_TRY(report_file_name(identity, expected_content));
  const std::filesystem::path scope = KAVRO_TRY(resolve_reports_folder(private_folder, ReportsFolderUse::Read));
  const auto pin = KAVRO_TRY(private_storage::private_directory_pin(scope));

  const auto fd = KAVRO_TRY(open_existing(pin.fd.get(), name));
  KAVRO_TRY(check_opened_report(fd.get(), scope));

  // One byte more than any report may hold tells a longer file apart.
  std::string bytes(kReportContentMaxBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("REPORT_READ_FAILED");
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (bytes != expected_content) return fail("REPORT_CONTENT_CHANGED_OR_LIMIT");
  if (!common::is_valid_utf8(bytes)) return fail("REPORT_UTF8_REQUIRED");
  return bytes;
}

}  // namespace kavro::managed_reports
