/*
 * Walks a folder tree and lists the files to copy, writing nothing itself. Each subfolder is a
 * recursive call that adds to the same CopyPlan, where `entries` keeps the order of discovery and
 * `by_target` maps a target to its index there. Files are read whole, for the digest and for
 * comparison with what the storage already holds. An error leaves the entries added so far in the
 * plan, so a failed plan must not be used.
 */
#include "private_storage/migration_copy_plan.hpp"

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "private_storage/migration_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kavro::private_storage {
namespace {

using common::fail;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder`, in byte order.
std::expected<std::vector<std::string>, std::string> list_names(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail("KAVRO_MIGRATION_READ_FAILED");
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail("KAVRO_MIGRATION_READ_FAILED");
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  // The order of a directory listing is unspecified; sorting makes the plan, and which error comes
  // first, repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// `target` is relative to `storage` and grows in step with `source`: "reports/a/b.json" is planned
// by the call for "reports/a" at depth 1.
std::expected<void, std::string> migration_plan_folder_copy(const std::filesystem::path& source,
                                                            const std::filesystem::path& target,
                                                            int depth,
                                                            const std::filesystem::path& storage,
                                                            CopyPlan& plan) {
  if (depth > kMigrationMaxFolderDepth) return fail("KAVRO_MIGRATION_DIRECTORY_DENIED");
  if (common::path_is_reparse_point(source)) return fail("KAVRO_MIGRATION_DIRECTORY_DENIED");
  const std::filesystem::path target_path = storage / target;
  if (metadata_readable(target_path) && common::path_is_reparse_point(target_path)) {
    return fail("KAVRO_MIGRATION_DIRECTORY_DENIED");
  }

  auto names = KAVRO_TRY(list_names(source));
  for (const std::string& name : names) {
    if (plan.entries.size() > kMigrationMaxPlannedFiles) return fail("KAVRO_MIGRATION_FILE_LIMIT");
    const std::filesystem::path entry = source / name;
    const std::filesystem::path entry_target = target / name;
    struct stat info {};
    // lstat looks at the entry itself, where stat would describe what a link points to.
    if (::lstat(entry.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
      return fail("KAVRO_MIGRATION_LINK_DENIED");
    }
    if (S_ISDIR(info.st_mode)) {
      KAVRO_TRY(migration_plan_folder_copy(entry, entry_target, depth + 1, storage, plan));
      continue;
    }

    auto bytes = KAVRO_TRY(migration_read_file(entry, kMigrationFileLimit));
    std::string digest = common::sha256_hex(bytes);
    const std::filesystem::path existing = storage / entry_target;
    // An identical file already in the storage is no conflict and is still planned; the copying
    // step skips names that exist.
    if (metadata_readable(existing)) {
      auto current = KAVRO_TRY(migration_read_file(existing, kMigrationFileLimit));
      if (current != bytes) return fail("KAVRO_MIGRATION_FILE_CONFLICT_PRESERVED");
    }

    // Several source folders can share one plan and offer the same target. With equal digests the
    // first entry stands; otherwise planning stops.
    const auto planned = plan.by_target.find(entry_target.native());
    if (planned != plan.by_target.end()) {
      if (plan.entries[planned->second].source_sha256 != digest) {
        return fail("KAVRO_MIGRATION_SOURCE_CONFLICT_PRESERVED");
      }
      continue;
    }
    // The size before push_back is the index the new entry gets, so this line must come first.
    plan.by_target.emplace(entry_target.native(), plan.entries.size());
    plan.entries.push_back({entry, entry_target, std::move(digest)});
  }
  return {};
}

}  // namespace kavro::private_storage
