#pragma once
// The one way every store opens its state file at start.
//
// A state file is read only when its own name is a regular file: a symbolic link (even one to
// a valid file, even a dangling one), a folder, a device or a pipe is refused without being
// followed, waited on or read, and left exactly as it is. The store then treats the file as one
// it cannot accept, so that its target is never replaced by the next save.
#include <expected>
#include <filesystem>
#include <string>

#include "common/unique_fd.hpp"

namespace kavro::common {

// Why a stored state file is not opened.
enum class StoredStateFile {
  absent,        // nothing stands under the name
  unacceptable,  // something stands there that is not a readable regular file
};

// True when anything at all stands under `path` (its last component is not followed, so a
// dangling link is present); a name whose metadata cannot be looked at counts as present too,
// so that what may be there is never overwritten as missing, unless nothing can stand there
// (a folder on the way is missing or is not a folder).
bool stored_state_file_present(const std::filesystem::path& path);

// Opens `path` for reading without following a final link and without waiting (a pipe or a
// device under the name never blocks), and accepts the descriptor only when it names a regular
// file.
std::expected<UniqueFd, StoredStateFile> open_stored_state_file(const std::filesystem::path& path);

// The same for the file `name` of the open folder `dir_fd`, looked up relative to it: a store
// that holds its folder open reaches its file through that folder, never through its path again.
std::expected<UniqueFd, StoredStateFile> open_stored_state_file(int dir_fd, const std::string& name);

}  // namespace kavro::common
