#pragma once
// Merging the state of earlier releases into the private storage, run inside the storage open
// once the writer lock is held, so that a failed migration fails the open as a whole.
#include <expected>
#include <filesystem>
#include <string>

#include "private_storage/writer_lock.hpp"

namespace kavro::private_storage {

// Merges the state files of the earlier folders (first `app_local_private_r8`) into `root`.
// Not built yet: it succeeds without reading or changing anything.
std::expected<void, std::string> migrate_earlier_state(const std::filesystem::path& root,
                                                       const WriterLock& lock,
                                                       const std::filesystem::path& app_local_private_r8);

}  // namespace kavro::private_storage
