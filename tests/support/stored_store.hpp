#pragma once
// The conversation store as the program reads it back: a test that checks what a save wrote reads
// it through here, whether the last save wrote the whole file or appended to the change log beside
// it. A file with no log beside it (one a test wrote itself, or one refused as unreadable) is
// given as its bytes.
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/store/store_log.hpp"

namespace kavro::testing {

// `path` names gateway-r7.json in its folder: the store's text as loaded (the stored form, as the
// whole-file save writes it), else the file's bytes.
inline std::string read_store_file(const std::filesystem::path& path) {
  if (path.filename() == vertex::kStoreFileName &&
      std::filesystem::exists(path.parent_path() / vertex::kStoreLogFileName)) {
    auto data = vertex::read_stored_store(path.parent_path());
    if (!data) {
      ADD_FAILURE() << "the store does not read back: " << data.error();
    } else if (auto text = vertex::store_to_json_text(*data)) {
      return *text;
    }
  }
  return read_file(path);
}

}  // namespace kavro::testing
