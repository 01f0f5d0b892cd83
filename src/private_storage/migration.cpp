#include "private_storage/migration.hpp"

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/migration_copy_plan.hpp"
#include "private_storage/migration_files.hpp"
#include "private_storage/migration_merge.hpp"
#include "private_storage/migration_text.hpp"
#include "records/json_value.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <nlohmann/json.hpp>

namespace kavro::private_storage {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 3> kStateFiles = {"gateway-r7.json", "agent-r7.json",
                                                    "attachment-references-r8.json"};
constexpr std::array<const char*, 2> kCopiedFolders = {"reports", "checkpoints-r7"};
constexpr const char* kReceiptStatus = "LOCAL_HISTORY_MERGED_SOURCES_PRESERVED";

using common::fail;

std::vector<std::string> components_of(const std::filesystem::path& relative) {
  std::vector<std::string> names;
  for (const auto& part : relative) names.push_back(part.native());
  return names;
}

// Relative paths ordered component by component, each compared by its bytes.
struct ComponentOrder {
  bool operator()(const std::filesystem::path& left, const std::filesystem::path& right) const {
    const auto a = components_of(left);
    const auto b = components_of(right);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

bool exists_at(int dir_fd, const char* name) {
  struct stat info {};
  return ::fstatat(dir_fd, name, &info, 0) == 0;
}

// The compact text of `value`, as the records are written. The buffer is sized for
// `expected_size` bytes first: a state file's text is about as long as the texts it was read
// from, and a text of megabytes grown step by step is copied again at every step.
std::expected<void, std::string> serialise(const json& value, std::string& out, std::size_t expected_size = 0) {
  out.clear();
  out.reserve(expected_size);
  if (!records::write_json_value(value, out)) return fail("KAVRO_MIGRATION_SERIALIZATION");
  return {};
}

// Runs `work` on a thread of its own, joined when the thread returned goes (or is joined); here
// and now when no thread can be started.
template <class Work>
std::jthread run_beside(Work work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    work();
    return {};
  }
}

class MigrationRun {
 public:
  MigrationRun(const WriterLock& storage, const CurrentStateText& current)
      : storage_(storage), storage_fd_(storage.real_root_pin.fd.get()), current_(current) {}

  std::expected<void, std::string> run(std::span<const std::filesystem::path> legacy_folders) {
    KAVRO_TRY(read_receipt());
    for (const auto& folder : legacy_folders) {
      KAVRO_TRY(visit_source(folder));
    }
    if (!imported_any_) return {};
    KAVRO_TRY(copy_planned_files());
    KAVRO_TRY(write_pending());
    return write_receipt();
    // The legacy writer locks are released when the run goes.
  }

 private:
  std::expected<void, std::string> read_receipt() {
    if (!exists_at(storage_fd_, kMigrationReceiptName)) {
      imports_ = json::array();
      return {};
    }
    auto bytes = KAVRO_TRY(migration_read_file_at(storage_fd_, kMigrationReceiptName, kMigrationReceiptLimit));
    auto receipt = migration_parse_json(bytes);
    if (!receipt || !receipt->is_object() || !receipt->contains("imports") ||
        !(*receipt)["imports"].is_array()) {
      return fail("KAVRO_MIGRATION_RECEIPT_INVALID");
    }
    imports_ = std::move((*receipt)["imports"]);
    return {};
  }

  bool receipt_names(const char* file) const {
    return std::any_of(imports_.begin(), imports_.end(), [&](const json& entry) {
      if (!entry.is_object()) return false;
      const auto name = entry.find("file");
      return name != entry.end() && name->is_string() && *name == file;
    });
  }

  bool already_imported(const char* file, const std::string& digest) const {
    return std::any_of(imports_.begin(), imports_.end(), [&](const json& entry) {
      if (!entry.is_object()) return false;
      const auto name = entry.find("file");
      const auto sha = entry.find("source_sha256");
      return name != entry.end() && name->is_string() && *name == file && sha != entry.end() &&
             sha->is_string() && *sha == digest;
    });
  }

  std::expected<void, std::string> visit_source(const std::filesystem::path& source) {
    const std::filesystem::path gateway = source / kStateFiles[0];
    struct stat info {};
    if (::stat(gateway.c_str(), &info) != 0) return {};

    // The folder that really holds the legacy store, whatever links led there.
    std::filesystem::path folder;
    {
      common::UniqueFd fd(::open(gateway.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (!fd) return fail("KAVRO_MIGRATION_READ_FAILED");
      auto final_path = KAVRO_TRY(handle_final_path(fd.get()));
      folder = final_path.parent_path();
      if (folder.empty() || folder == final_path) return fail("KAVRO_MIGRATION_PARENT_REQUIRED");
    }
    if (same_path_components(folder.native(), storage_.root.native())) return {};
    for (const auto& seen : visited_) {
      if (same_path_components(folder.native(), seen.native())) return {};
    }
    visited_.push_back(folder);

    // No earlier build may still be writing there while it is read.
    legacy_locks_.push_back(KAVRO_TRY(acquire_writer_lock(folder)));
    const int source_fd = legacy_locks_.back().real_root_pin.fd.get();

    bool imported = false;
    for (const char* file : kStateFiles) {
      if (!exists_at(source_fd, file)) continue;
      const bool done = KAVRO_TRY(import_state_file(source_fd, file));
      imported = imported || done;
    }
    if (!imported) return {};
    for (const char* name : kCopiedFolders) {
      const std::filesystem::path from = folder / name;
      std::error_code error;
      if (!std::filesystem::is_directory(from, error)) continue;
      KAVRO_TRY(migration_plan_folder_copy(from, name, 0, storage_.root, plan_));
    }
    return {};
  }

  // Merges one legacy state file into the pending state; false when it was imported before.
  std::expected<bool, std::string> import_state_file(int source_fd, const char* file) {
    std::string bytes = KAVRO_TRY(migration_read_file_at(source_fd, file, kMigrationFileLimit));
    // A file the receipt has never named is imported whatever its digest: the digest is then
    // taken on a second thread while the text to write is made.
    std::string digest;
    std::jthread digesting;
    if (receipt_names(file)) {
      digest = common::sha256_hex(bytes);
      if (already_imported(file, digest)) return false;
    } else {
      digesting = run_beside([&digest, &bytes] {
        try {
          digest = common::sha256_hex(bytes);
        } catch (const std::bad_alloc&) {
          digest.clear();  // taken again below, where the failure is the caller's
        }
      });
    }

    const auto pending = pending_.find(file);
    std::string merged_bytes;
    if (pending == pending_.end() && !exists_at(storage_fd_, file)) {
      // Nothing to merge with: the legacy value is written again as it is read, without its
      // whole tree.
      merged_bytes = KAVRO_TRY(migration_legacy_text(bytes));
    } else {
      auto legacy = migration_parse_json(bytes);
      if (!legacy) return fail("KAVRO_LEGACY_JSON_INVALID");
      std::string current_bytes;
      if (pending != pending_.end()) {
        current_bytes = pending->second;
      } else if (auto known = current_ ? KAVRO_TRY(current_(storage_.root, file)) : std::nullopt; known) {
        current_bytes = std::move(*known);
      } else {
        current_bytes = KAVRO_TRY(migration_read_file_at(storage_fd_, file, kMigrationFileLimit));
      }
      auto current = migration_parse_json(current_bytes);
      if (!current) return fail("KAVRO_CURRENT_JSON_INVALID");
      const json merged = KAVRO_TRY(migration_merge_state_file(std::move(*current), std::move(*legacy), file));
      KAVRO_TRY(serialise(merged, merged_bytes, current_bytes.size() + bytes.size()));
    }
    if (merged_bytes.size() > kMigrationFileLimit) {
      return fail("KAVRO_MERGED_HISTORY_LIMIT_SOURCES_PRESERVED");
    }
    if (digesting.joinable()) digesting.join();
    if (digest.empty()) digest = common::sha256_hex(bytes);

    pending_[file] = std::move(merged_bytes);
    pending_[std::filesystem::path(kMigrationBackupsName) /
             (std::string(file) + "-" + digest + ".json")] = std::move(bytes);
    imports_.push_back(json{{"file", file}, {"source_sha256", std::move(digest)}});
    imported_any_ = true;
    return true;
  }

  std::expected<void, std::string> copy_planned_files() {
    for (const auto& entry : plan_.entries) {
      auto bytes = KAVRO_TRY(migration_read_file(entry.source, kMigrationFileLimit));
      if (common::sha256_hex(bytes) != entry.source_sha256) {
        return fail("KAVRO_MIGRATION_SOURCE_CHANGED");
      }
      const auto parents = components_of(entry.target.parent_path());
      auto folder = open_folder_beneath(storage_fd_, parents, /*create=*/true);
      if (!folder) return fail("KAVRO_MIGRATION_DIRECTORY_FAILED");
      const std::string name = entry.target.filename().native();
      if (exists_at(folder->get(), name.c_str())) continue;
      KAVRO_TRY(migration_write_file(folder->get(), name, bytes));
    }
    return {};
  }

  // The pending files are written and synced side by side, each on its own thread (a store and
  // its backup are the same size, and each write waits on the disk), then put in place in order:
  // as when they are written one after another, a failure leaves the files before it in place
  // and nothing of those after it.
  std::expected<void, std::string> write_pending() {
    const std::vector<std::string> backups = {kMigrationBackupsName};
    if (!open_folder_beneath(storage_fd_, backups, /*create=*/true)) return fail("KAVRO_BACKUP_FAILED");
    struct Write {
      std::string name;
      std::string_view bytes;
      common::UniqueFd folder;
      std::expected<StagedFile, std::string> staged = fail("KAVRO_MIGRATION_WRITE_FAILED");
    };
    std::vector<Write> writes;
    std::expected<void, std::string> stopped;  // a folder that cannot be opened ends the list
    for (const auto& [target, bytes] : pending_) {
      auto folder = open_folder_beneath(storage_fd_, components_of(target.parent_path()), false);
      if (!folder) {
        stopped = fail("KAVRO_MIGRATION_WRITE_FAILED");
        break;
      }
      writes.push_back({target.filename().native(), bytes, std::move(*folder)});
    }
    const auto stage = [](Write& write) {
      try {
        write.staged = migration_stage_file(write.folder.get(), write.name, write.bytes);
      } catch (const std::bad_alloc&) {
        write.staged = fail("KAVRO_MIGRATION_WRITE_FAILED");  // a thread's failure goes no further
      }
    };
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 1; i < writes.size(); ++i) {
        threads.push_back(run_beside([&stage, &write = writes[i]] { stage(write); }));
      }
      if (!writes.empty()) stage(writes.front());
    }  // the threads are joined here
    for (std::size_t i = 0; i < writes.size(); ++i) {
      auto placed = writes[i].staged ? migration_place_file(*writes[i].staged)
                                     : std::unexpected(writes[i].staged.error());
      if (!placed) {
        for (std::size_t j = i + 1; j < writes.size(); ++j) {
          if (writes[j].staged) migration_discard_file(*writes[j].staged);
        }
        return placed;
      }
    }
    return stopped;
  }

  std::expected<void, std::string> write_receipt() {
    const json receipt = {{"execution_grants_restored", false},
                          {"imports", imports_},
                          {"status", kReceiptStatus}};
    std::string bytes;
    KAVRO_TRY(serialise(receipt, bytes));
    return migration_write_file(storage_fd_, kMigrationReceiptName, bytes);
  }

  const WriterLock& storage_;
  const int storage_fd_;
  const CurrentStateText& current_;  // a current state file's text when more than its bytes
  json imports_;
  std::map<std::filesystem::path, std::string, ComponentOrder> pending_;
  CopyPlan plan_;
  std::vector<std::filesystem::path> visited_;
  std::vector<WriterLock> legacy_locks_;
  bool imported_any_ = false;
};

}  // namespace

std::vector<std::filesystem::path> legacy_state_folders(
    const std::filesystem::path& app_local_private_r8, const std::filesystem::path& profile) {
  return {app_local_private_r8,
          profile / "AppData/Local/Packages" / kLegacyHostPackageFolder /
              "LocalCache/Local/com.tarnosk.kavro.desktop.r41/private-r8"};
}

std::expected<void, std::string> migrate_earlier_state(const WriterLock& lock,
                                                       std::span<const std::filesystem::path> legacy_folders,
                                                       const CurrentStateText& current) {
  return MigrationRun(lock, current).run(legacy_folders);
}

}  // namespace kavro::private_storage
