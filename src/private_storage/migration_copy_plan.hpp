#pragma once
// The plan of the legacy document folders (`reports`, `checkpoints-r7`) that the migration
// copies into the storage folder: every file with its digest at planning time.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavro::private_storage {

inline constexpr int kMigrationMaxFolderDepth = 4;
inline constexpr std::size_t kMigrationMaxPlannedFiles = 3'000;

struct CopyPlanEntry {
  std::filesystem::path source;           // absolute
  std::filesystem::path target;           // relative to the storage folder
  std::string source_sha256;
};

struct CopyPlan {
  std::vector<CopyPlanEntry> entries;      // in planning order
  std::map<std::string, std::size_t> by_target;  // target (relative, as text) -> entry
};

// Adds every file below the legacy folder `source` to `plan`, each to be copied to the same
// relative place below `target` (relative to the open storage folder `storage_fd`, whose path
// is `storage`). Folders are walked in byte order of their names. Errors:
//   "KAVRO_MIGRATION_DIRECTORY_DENIED"   `depth` beyond 4, `source` a link or unreadable, or an
//                                        existing `target` that is a link
//   "KAVRO_MIGRATION_READ_FAILED"        a folder cannot be listed (and the errors of the
//                                        bounded read for every file read)
//   "KAVRO_MIGRATION_FILE_LIMIT"         an entry met when more than 3,000 files are planned
//   "KAVRO_MIGRATION_LINK_DENIED"        an entry is a link or its link metadata is unreadable
//   "KAVRO_MIGRATION_FILE_CONFLICT_PRESERVED"   a target file exists with other bytes
//   "KAVRO_MIGRATION_SOURCE_CONFLICT_PRESERVED" another planned file with other bytes has the
//                                        same target
std::expected<void, std::string> migration_plan_folder_copy(const std::filesystem::path& source,
                                                            const std::filesystem::path& target,
                                                            int depth,
                                                            const std::filesystem::path& storage,
                                                            CopyPlan& plan);

}  // namespace kavro::private_storage
