/*
 * Reads single files and replaces them through a staged write, refusing links as it goes. Both
 * read entry points test the name for a link, open it with the same flags and pass the descriptor
 * to one shared routine, which runs the remaining checks on the open file itself. A write puts a
 * synced temporary file beside the target, renames it over the target and syncs the folder. An
 * empty temporary name tells placing and discarding that staging found nothing to write. A staged
 * file only carries the number of its folder descriptor, so the caller must keep that descriptor
 * open until the last step.
 */
#include "private_storage/migration_files.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"

#include "common/clock.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavro::private_storage {
namespace {

using common::fail;

// O_NONBLOCK keeps the open of a named pipe from waiting for a writer, so the regular-file check
// is reached and refuses it. O_NOFOLLOW turns a link in the last component into ELOOP.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::expected<std::string, std::string> read_open_file(int fd, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("KAVRO_MIGRATION_READ_FAILED");
  KAVRO_TRY(common::ensure_single_link_file(fd));
  // Refused by its size before a byte of it is read or a buffer is sized for it.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail("KAVRO_MIGRATION_LIMIT");
  // Read up to one byte past the limit, which tells an oversized file apart; the size reported
  // now only sizes the first buffer, since the file may still grow.
  auto bytes = common::read_capped(fd, limit, static_cast<std::uint64_t>(info.st_size));
  if (!bytes) return fail("KAVRO_MIGRATION_READ_FAILED");
  // Catches a file that grew after its size was read: with a limit of 1,048,576, a result of
  // 1,048,577 bytes fails and one of exactly 1,048,576 passes.
  if (bytes->size() > limit) return fail("KAVRO_MIGRATION_LIMIT");
  return std::move(*bytes);
}

}  // namespace

std::expected<std::string, std::string> migration_read_file(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
  if (common::path_is_reparse_point(path)) return fail("KAVRO_MIGRATION_LINK_DENIED");
  // A trailing slash would make the system follow a link in the last component despite O_NOFOLLOW,
  // so it is cut off first.
  common::UniqueFd fd(::open(common::without_trailing_separators(path).c_str(), kReadFlags));
  if (!fd) {
    return fail(errno == ELOOP ? "KAVRO_MIGRATION_LINK_DENIED" : "KAVRO_MIGRATION_READ_FAILED");
  }
  return read_open_file(fd.get(), limit);
}

std::expected<std::string, std::string> migration_read_file_at(int dir_fd, const std::string& name,
                                                               std::uint64_t limit) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
    return fail("KAVRO_MIGRATION_LINK_DENIED");
  }
  common::UniqueFd fd(::openat(dir_fd, name.c_str(), kReadFlags));
  if (!fd) {
    return fail(errno == ELOOP ? "KAVRO_MIGRATION_LINK_DENIED" : "KAVRO_MIGRATION_READ_FAILED");
  }
  return read_open_file(fd.get(), limit);
}

std::expected<StagedFile, std::string> migration_stage_file(int dir_fd, const std::string& name,
                                                           std::string_view bytes) {
  StagedFile staged{dir_fd, name, {}};
  struct stat info {};
  // Follows links, so a link to an existing file counts as existing and is then refused by the
  // read. An existing target that cannot be read stops the staging instead of being replaced.
  if (::fstatat(dir_fd, name.c_str(), &info, 0) == 0) {
    auto existing = KAVRO_TRY(migration_read_file_at(dir_fd, name, kMigrationFileLimit));
    if (existing == bytes) return staged;
  }

  std::filesystem::path temporary_path(name);
  temporary_path.replace_extension("migration-" + std::to_string(common::unix_time_ms_now()));
  staged.temporary = temporary_path.native();

  common::UniqueFd fd(::openat(dir_fd, staged.temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail("KAVRO_MIGRATION_WRITE_FAILED");
  // The result of close counts too, since some file systems report a failed write only there.
  // release() gives up ownership first, so the descriptor is not closed a second time.
  if (!common::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    ::unlinkat(dir_fd, staged.temporary.c_str(), 0);
    return fail("KAVRO_MIGRATION_WRITE_FAILED");
  }
  return staged;
}

std::expected<void, std::string> migration_place_file(const StagedFile& staged) {
  if (staged.temporary.empty()) return {};
  if (::renameat(staged.dir_fd, staged.temporary.c_str(), staged.dir_fd, staged.name.c_str()) != 0) {
    migration_discard_file(staged);
    return fail("KAVRO_MIGRATION_REPLACE_FAILED");
  }
  // When only this sync fails, the rename has already happened: the error is returned although the
  // target holds the new bytes.
  if (::fsync(staged.dir_fd) != 0) return fail("KAVRO_MIGRATION_REPLACE_FAILED");
  return {};
}

void migration_discard_file(const StagedFile& staged) {
  if (!staged.temporary.empty()) ::unlinkat(staged.dir_fd, staged.temporary.c_str(), 0);
}

std::expected<void, std::string> migration_write_file(int dir_fd, const std::string& name,
                                                      std::string_view bytes) {
  return migration_place_file(KAVRO_TRY(migration_stage_file(dir_fd, name, bytes)));
}

std::expected<common::UniqueFd, std::string> open_folder_beneath(
    int dir_fd, std::span<const std::string> components, bool create) {
  // Works on a duplicate, so the walk can replace `current` at each step while the caller's
  // descriptor stays open. With no components, the duplicate itself is the result.
  common::UniqueFd current(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(std::string());
  for (const std::string& name : components) {
    if (create && ::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(std::string());
    }
    common::UniqueFd next(
        ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(std::string());
    current = std::move(next);
  }
  return current;
}

}  // namespace kavro::private_storage
