/*
 * Finds the folder that holds the reports and decides whether one more report fits in it.
 * Resolving checks the private folder by name and kind first, creates the reports folder only for
 * a write, and canonicalises last. The quota check works on an already open folder and reserves
 * nothing: it counts what is listed at that moment.
 */
#include "managed_reports/reports_folder.hpp"

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/unique_fd.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/writer_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace kavro::managed_reports {
namespace {

constexpr const char* kReportsFolderName = "reports";

using common::fail;

bool readable_and_no_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_reports_folder(
    const std::filesystem::path& private_folder, ReportsFolderUse use) {
  // With a trailing separator, lstat would follow a symbolic link and report its target, so the
  // link check below would miss it.
  const std::filesystem::path own = common::without_trailing_separators(private_folder);
  const auto components = private_storage::path_components(own.native());
  if (components.empty() || components.back() != private_storage::kStorageFolderName) {
    return fail("REPORT_STORAGE_NAMESPACE_DENIED");
  }
  if (!readable_and_no_link(own)) return fail("REPORT_DIRECTORY_LINK_DENIED");

  const std::filesystem::path reports = own / kReportsFolderName;
  struct stat info {};
  if (use == ReportsFolderUse::Write && ::lstat(reports.c_str(), &info) != 0) {
    // EEXIST is accepted because another process may create the folder after the lstat above;
    // whatever stands there still has to pass the link check below.
    if (::mkdir(reports.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("REPORT_DIRECTORY_UNAVAILABLE");
    }
  }
  if (!readable_and_no_link(reports)) return fail("REPORT_DIRECTORY_LINK_DENIED");

  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(reports.c_str(), nullptr),
                                                        &std::free);
  if (!canonical) return fail("REPORT_DIRECTORY_UNAVAILABLE");
  return std::filesystem::path(canonical.get());
}

std::expected<void, std::string> check_report_quota(int folder_fd, std::uint64_t new_bytes) {
  // A description of its own, so listing never moves the offset of the caller's descriptor.
  common::UniqueFd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return fail("REPORT_QUOTA_UNAVAILABLE");
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing.get()));
  if (!dir) return fail("REPORT_QUOTA_UNAVAILABLE");
  // closedir also closes the descriptor, so leaving it with `listing` would close it twice.
  listing.release();  // owned by `dir` now

  std::size_t entries = 0;
  std::uint64_t total = 0;
  while (entries <= kReportsMaxEntries) {  // at most 513 entries are read
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail("REPORT_QUOTA_UNAVAILABLE");
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail("REPORT_QUOTA_UNAVAILABLE");
    }
    ++entries;
    const std::uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
  }
  // The total is tested before the subtraction, which would otherwise wrap. With 63,999,000 bytes
  // present, a report of 1,000 bytes fits and one of 1,001 does not.
  if (entries >= kReportsMaxEntries || total > kReportsMaxBytes ||
      new_bytes > kReportsMaxBytes - total) {
    return fail("REPORT_STORAGE_LIMIT_512_FILES_64MB");
  }
  return {};
}

}  // namespace kavro::managed_reports
