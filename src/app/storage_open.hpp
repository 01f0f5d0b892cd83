#pragma once
// The private-storage open as set-up and the command host call it. This is the one switch point
// to the private-storage subsystem: it returns the held storage (its open writer lock and
// handles, kept for the life of the process) with the storage root, or the storage's error code.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kavro::app {

struct OpenedStorage {
  std::shared_ptr<void> handle;   // the storage's open handles; registered as `PrivateStorage`
  std::filesystem::path root;     // ~/.kavro/private-r8
};

using StorageOpener = std::function<std::expected<OpenedStorage, std::string>(const std::filesystem::path& base)>;

inline constexpr const char* kWriterBusyCode = "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE";
inline constexpr const char* kProfileUnavailableCode = "KAVRO_PROFILE_UNAVAILABLE";

// Opens the private storage under the user profile, given the base folder of set-up.
std::expected<OpenedStorage, std::string> open_private_storage(const std::filesystem::path& base);

}  // namespace kavro::app
