#pragma once
// The private storage: the folder ~/.kavro/private-r8 where all state of the system lives,
// owned by one process at a time through its writer lock.
#include <expected>
#include <filesystem>
#include <string>

#include "common/profile_folders.hpp"
#include "private_storage/directory_pin.hpp"
#include "private_storage/migration.hpp"
#include "private_storage/writer_lock.hpp"

namespace kavro::private_storage {

// The open storage, registered by set-up and held until the process ends; ending the process
// releases the lock. Other parts of the system receive a copy of `root` only.
struct PrivateStorage {
  DirectoryPin base_pin;       // ~/.kavro
  DirectoryPin root_pin;       // ~/.kavro/private-r8 as named
  DirectoryPin real_root_pin;  // the resolved storage folder
  common::UniqueFd writer_lock;
  std::filesystem::path root;  // absolute, links resolved, ends in "private-r8"
};

// Opens the storage under the profile folder of `env` (USERPROFILE, else HOME); fails with
// "KAVRO_PROFILE_UNAVAILABLE" when neither is set (and creates nothing), else as
// private_storage_prepare. `app_local_private_r8` and `current` are passed to the migration untouched.
std::expected<PrivateStorage, std::string> private_root_from_user_profile(
    const std::filesystem::path& app_local_private_r8, const common::ProfileEnvironment& env,
    const CurrentStateText& current = {});

// The same with the environment of the running process.
std::expected<PrivateStorage, std::string> private_root_from_user_profile(
    const std::filesystem::path& app_local_private_r8, const CurrentStateText& current = {});

// Creates (mode 0700) and checks `profile`/.kavro and `profile`/.kavro/private-r8, pins them,
// takes the writer lock and runs the migration. Errors:
//   "KAVRO_STORAGE_LINK_DENIED"     the profile folder or .kavro is a symbolic link, or its
//                                   link metadata cannot be read (also an empty profile)
//   "KAVRO_STORAGE_CREATE_FAILED"   .kavro or private-r8 cannot be created as a folder (a file
//                                   or a dangling link in its place)
//   the errors of private_directory_pin and acquire_writer_lock, and of the migration
// The folders and an empty writer.lock stay in place after a failure; nothing opened
// survives it. Paths are bytes: a profile whose name is not UTF-8 works, and `root` keeps its
// bytes exactly.
std::expected<PrivateStorage, std::string> private_storage_prepare(
    const std::filesystem::path& app_local_private_r8, const std::filesystem::path& profile,
    const CurrentStateText& current = {});

}  // namespace kavro::private_storage
