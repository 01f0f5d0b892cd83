#pragma once
// File access of the migration of earlier state: the bounded read that refuses links and
// second hard links, the write that skips identical bytes and otherwise replaces the target
// through a fresh temporary file, and folders reached beneath an open folder without
// following links.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/unique_fd.hpp"

namespace kavro::private_storage {

inline constexpr std::uint64_t kMigrationReceiptLimit = 1'048'576;
inline constexpr std::uint64_t kMigrationFileLimit = 536'870'912;

// The bytes of the regular file `path`, at most `limit` of them. Errors:
//   "KAVRO_MIGRATION_LINK_DENIED"   the path is a symbolic link or its link metadata is unreadable
//   "KAVRO_MIGRATION_READ_FAILED"   it cannot be opened, is not a regular file, or a read fails
//   "Archivo con enlaces múltiples bloqueado"  it has more than one hard link
//   "KAVRO_MIGRATION_LIMIT"         it holds more than `limit` bytes
std::expected<std::string, std::string> migration_read_file(const std::filesystem::path& path,
                                                            std::uint64_t limit);

// The same for the entry `name` of the open folder `dir_fd`.
std::expected<std::string, std::string> migration_read_file_at(int dir_fd, const std::string& name,
                                                               std::uint64_t limit);

// Makes the entry `name` of the open folder `dir_fd` hold `bytes`. When it exists and already
// holds exactly them, nothing is written. Otherwise the bytes go to a new file named like the
// target with its extension replaced by "migration-" and the clock in milliseconds
// ("gateway-r7.migration-1767000000000"), mode 0600, synced, then renamed over the target, and
// the folder is synced. A temporary file is removed again when its write fails. Errors: those
// of migration_read_file_at for an existing target; "KAVRO_MIGRATION_WRITE_FAILED" (the
// temporary file cannot be created, written or synced); "KAVRO_MIGRATION_REPLACE_FAILED" (it
// cannot be renamed over the target, or the folder cannot be synced).
std::expected<void, std::string> migration_write_file(int dir_fd, const std::string& name,
                                                      std::string_view bytes);

// migration_write_file in two steps, so that several files are written and synced side by side
// and then put in place one after another. Staging writes and syncs the temporary file (nothing
// when the target already holds the bytes: `temporary` is then empty); placing renames it over
// the target and syncs the folder, whose descriptor must still be open; discarding removes it.
struct StagedFile {
  int dir_fd = -1;
  std::string name;
  std::string temporary;
};
std::expected<StagedFile, std::string> migration_stage_file(int dir_fd, const std::string& name,
                                                           std::string_view bytes);
std::expected<void, std::string> migration_place_file(const StagedFile& staged);
void migration_discard_file(const StagedFile& staged);

// The folder reached from `dir_fd` through the names `components`, each opened without
// following a link; with `create`, missing folders are made (mode 0700) on the way. Fails
// with an empty error when a folder is missing, cannot be made or is a link or a file.
std::expected<common::UniqueFd, std::string> open_folder_beneath(
    int dir_fd, std::span<const std::string> components, bool create);

}  // namespace kavro::private_storage
