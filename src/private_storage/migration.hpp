#pragma once
// Merging the state of earlier releases into the private storage, run inside the storage open
// once the writer lock is held, so that a failed migration fails the open as a whole.
//
// Each earlier folder that holds a `gateway-r7.json` is locked with its own writer.lock and
// read, never changed (apart from that lock file); its three state files are merged into the
// current ones, its `reports` and `checkpoints-r7` are copied where nothing is yet, an unchanged
// backup of every imported file is kept in `migration-backups`, and the receipt
// `migration-r35.json` lists every import, so that a later open skips what was imported and
// writes nothing when nothing changed. Nothing is written before every merge has succeeded.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "private_storage/writer_lock.hpp"

namespace kavro::private_storage {

inline constexpr const char* kMigrationReceiptName = "migration-r35.json";
inline constexpr const char* kMigrationBackupsName = "migration-backups";
// The folder of the packaged host in which earlier builds ran.
inline constexpr const char* kLegacyHostPackageFolder = "Tarnosk.KavroDesktopHost_r41";

// What a state file of the storage folder `root` holds now when its own bytes do not say it all
// (the conversation store's file with the change log beside it replayed): the text to merge into,
// none to read the file as it is, or an error that fails the migration before anything is written.
using CurrentStateText =
    std::function<std::expected<std::optional<std::string>, std::string>(const std::filesystem::path& root, std::string_view file)>;

// The earlier folders, in the order they are visited: `app_local_private_r8` (the folder that
// set-up creates under the local application-data folder), then the same folder as a packaged
// host kept it under the profile:
// `profile`/AppData/Local/Packages/<host package>/LocalCache/Local/com.tarnosk.kavro.desktop.r41/private-r8.
std::vector<std::filesystem::path> legacy_state_folders(
    const std::filesystem::path& app_local_private_r8, const std::filesystem::path& profile);

// Merges the earlier folders `legacy_folders` into the storage folder that `lock` holds.
// Errors (the open fails with them; merges never write, so a merge error leaves the storage
// unchanged; writes already done by a failed run are redone identically or skipped next time):
//   "KAVRO_MIGRATION_RECEIPT_INVALID"      the receipt is not JSON or its imports no array
//   the codes of migration_read_file       (links, second hard links, limits, read failures)
//   "KAVRO_MIGRATION_PARENT_REQUIRED"      a legacy file resolves to no folder
//   "HANDLE_PATH_ERROR", the codes of acquire_writer_lock (an earlier build still running)
//   "KAVRO_LEGACY_JSON_INVALID", "KAVRO_CURRENT_JSON_INVALID"
//   the codes of migration_merge_state_file and migration_plan_folder_copy
//   "KAVRO_MIGRATION_SERIALIZATION", "KAVRO_MERGED_HISTORY_LIMIT_SOURCES_PRESERVED"
//   "KAVRO_MIGRATION_SOURCE_CHANGED"       a planned file changed before it was copied
//   "KAVRO_MIGRATION_DIRECTORY_FAILED", "KAVRO_BACKUP_FAILED"
//   the codes of migration_write_file
//   the errors of `current`, which gives a current state file's text when it is more than its bytes
std::expected<void, std::string> migrate_earlier_state(const WriterLock& lock,
                                                       std::span<const std::filesystem::path> legacy_folders,
                                                       const CurrentStateText& current = {});

}  // namespace kavro::private_storage
