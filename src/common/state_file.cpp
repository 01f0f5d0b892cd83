#include "common/state_file.hpp"
#include "common/fd_io.hpp"

#include "common/clock.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kavro::common {
namespace {

constexpr std::string_view kJsonSuffix = ".json";
constexpr std::string_view kPendingSuffix = ".pending";
constexpr std::string_view kLeftoverInfix = ".leftover-";
// Names tried for one leftover before clearing gives up: the time, then "-2" onwards.
constexpr int kLeftoverNameTries = 100;

// Creates the pending file new, fills it and syncs it, renames it over the target and syncs the
// folder. The failure code names the step; a pending file this call created is removed again
// when a step before the rename fails.
std::expected<void, StateFileError> write_through_new_pending(int dir_fd, const std::string& pending,
                                                              const std::string& target, std::string_view bytes,
                                                              const std::function<bool(int)>& check_pending) {
  UniqueFd fd(::openat(dir_fd, pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(StateFileError::pending_failed);
  auto fill = [&]() -> std::expected<void, StateFileError> {
    // The creation mode is narrowed by the umask; state files are exactly 0600.
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(StateFileError::pending_failed);
    if (check_pending && !check_pending(fd.get())) return std::unexpected(StateFileError::pending_rejected);
    if (!write_all(fd.get(), bytes)) return std::unexpected(StateFileError::sync_failed);
    if (::fsync(fd.get()) != 0) return std::unexpected(StateFileError::sync_failed);
    if (::close(fd.release()) != 0) return std::unexpected(StateFileError::sync_failed);
    return {};
  };
  if (auto filled = fill(); !filled) {
    fd.reset();
    ::unlinkat(dir_fd, pending.c_str(), 0);
    return filled;
  }
  if (::renameat(dir_fd, pending.c_str(), dir_fd, target.c_str()) != 0) {
    ::unlinkat(dir_fd, pending.c_str(), 0);
    return std::unexpected(StateFileError::rename_failed);
  }
  if (::fsync(dir_fd) != 0) return std::unexpected(StateFileError::folder_sync_failed);
  return {};
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Renames `name` aside to "<name>.leftover-<ms>" (then "-2", "-3"…), never over anything.
std::expected<std::string, StateFileError> move_leftover_aside(int dir_fd, const std::string& name) {
  const std::string stem = name + std::string(kLeftoverInfix) + std::to_string(unix_time_ms_now());
  for (int attempt = 1; attempt <= kLeftoverNameTries; ++attempt) {
    const std::string aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    if (::renameat2(dir_fd, name.c_str(), dir_fd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) break;
  }
  return std::unexpected(StateFileError::pending_failed);
}

// Clears the pending name before a save: every name but a folder's is unlinked (a link itself,
// never its target; a second hard link of a stale file, never the file's other names), and an
// empty folder is removed; a folder with content is left where it is and blocks the save.
std::expected<void, StateFileError> clear_pending_for_save(int dir_fd, const std::string& pending) {
  struct stat info {};
  if (::fstatat(dir_fd, pending.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(StateFileError::pending_failed);
  }
  const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(dir_fd, pending.c_str(), flags) == 0 || errno == ENOENT) return {};
  if (S_ISDIR(info.st_mode) && (errno == ENOTEMPTY || errno == EEXIST)) {
    return std::unexpected(StateFileError::pending_blocked);
  }
  return std::unexpected(StateFileError::pending_failed);
}

}  // namespace

std::expected<PendingLeftover, StateFileError> clear_pending_leftover(int dir_fd, std::string_view pending_name) {
  if (!plain_name(pending_name)) return std::unexpected(StateFileError::name_invalid);
  const std::string name(pending_name);
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return PendingLeftover{};
    return std::unexpected(StateFileError::pending_failed);
  }
  // unlinkat never follows a link: only the name goes. A folder is removed only when empty.
  const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    if (::unlinkat(dir_fd, name.c_str(), flags) == 0) return PendingLeftover{PendingLeftover::Outcome::removed, {}};
    if (errno == ENOENT) return PendingLeftover{};
    if (errno != ENOTEMPTY && errno != EEXIST) return std::unexpected(StateFileError::pending_failed);
  }
  auto aside = move_leftover_aside(dir_fd, name);
  if (!aside) return std::unexpected(aside.error());
  return PendingLeftover{PendingLeftover::Outcome::moved_aside, std::move(*aside)};
}

std::string_view state_file_error_code(StateFileError error) {
  switch (error) {
    case StateFileError::name_invalid: return "STATE_FILE_NAME_INVALID";
    case StateFileError::pending_failed: return "STATE_FILE_PENDING_FAILED";
    case StateFileError::sync_failed: return "STATE_FILE_SYNC_FAILED";
    case StateFileError::rename_failed: return "STATE_FILE_RENAME_FAILED";
    case StateFileError::folder_sync_failed: return "STATE_FILE_FOLDER_SYNC_FAILED";
    case StateFileError::folder_unavailable: return "STATE_FILE_FOLDER_UNAVAILABLE";
    case StateFileError::pending_rejected: return "STATE_FILE_PENDING_REJECTED";
    case StateFileError::pending_blocked: return "STATE_FILE_PENDING_BLOCKED";
  }
  return "STATE_FILE_UNKNOWN";
}

std::string pending_blocked_text(std::string_view failure, std::string_view file_name) {
  std::string text(failure);
  text += ": una carpeta ocupa ";
  text += state_file_pending_name(file_name).value_or(std::string(file_name));
  text += "; se apartará al reiniciar";
  return text;
}

std::expected<std::string, StateFileError> state_file_pending_name(std::string_view file_name) {
  const bool plain = file_name.find('/') == std::string_view::npos &&
                     file_name.find('\0') == std::string_view::npos;
  if (!plain || file_name.size() <= kJsonSuffix.size() || !file_name.ends_with(kJsonSuffix)) {
    return std::unexpected(StateFileError::name_invalid);
  }
  std::string pending(file_name.substr(0, file_name.size() - kJsonSuffix.size()));
  pending += kPendingSuffix;
  return pending;
}

std::expected<void, StateFileError> write_state_file_atomically(int dir_fd,
                                                             std::string_view file_name,
                                                             std::string_view bytes) {
  auto pending = KAVRO_TRY(state_file_pending_name(file_name));
  // A stale pending name is cleared first: the new file is never written through a link or a
  // second hard link that a stale file might carry.
  KAVRO_TRY(clear_pending_for_save(dir_fd, pending));
  return write_through_new_pending(dir_fd, pending, std::string(file_name), bytes, {});
}

std::expected<void, StateFileError> write_state_file_through(int dir_fd, std::string_view pending_name,
                                                           std::string_view file_name, std::string_view bytes,
                                                           const std::function<bool(int fd)>& check_pending) {
  if (!plain_name(pending_name) || !plain_name(file_name) || pending_name == file_name) {
    return std::unexpected(StateFileError::name_invalid);
  }
  return write_through_new_pending(dir_fd, std::string(pending_name), std::string(file_name), bytes, check_pending);
}

std::expected<void, StateFileError> write_state_file_atomically(const std::filesystem::path& folder,
                                                             std::string_view file_name,
                                                             std::string_view bytes) {
  const auto own = without_trailing_separators(folder);
  UniqueFd dir(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::unexpected(StateFileError::folder_unavailable);
  return write_state_file_atomically(dir.get(), file_name, bytes);
}

PendingLeftover remove_stale_pending_file(const std::filesystem::path& folder, std::string_view file_name) {
  auto pending = state_file_pending_name(file_name);
  if (!pending) return {};
  const auto own = without_trailing_separators(folder);
  UniqueFd dir(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return {};
  return clear_pending_leftover(dir.get(), *pending).value_or(PendingLeftover{});
}

}  // namespace kavro::common
