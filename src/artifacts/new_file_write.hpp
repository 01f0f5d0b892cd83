#pragma once
// The one way a document reaches the disk: created new in the folder the output path gate holds,
// checked to lie under the root with a single link, written and synced, then read back through
// the same descriptor and compared byte for byte. A file created before a later failure stays.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "artifacts/output_path_gate.hpp"

namespace kavro::artifacts {

// The codes a writer reports for each step (its family prefix differs).
struct NewFileCodes {
  std::string_view create_denied;         // the name is taken, or the file cannot be created
  std::string_view create_not_permitted;  // the folder refuses new files (EACCES, EPERM, EROFS)
  std::string_view write_failed;          // write or sync failed; a partial file may remain
  std::string_view seek_failed;           // the position cannot be set back to the start
  std::string_view read_failed;           // the file cannot be read back
  std::string_view mismatch;              // the bytes on disk differ from `bytes`
};

// `codes` as `reader` reads them: for the person, a folder that refuses the new file is told
// as kFolderNotWritableText.
constexpr NewFileCodes codes_for(RefusalReader reader, NewFileCodes codes) {
  if (reader == RefusalReader::person) codes.create_not_permitted = kFolderNotWritableText;
  return codes;
}

// What becomes of the new file when writing or syncing it fails: documents leave it for the person
// to review; an export removes it, so that no truncated file stands under a valid-looking name.
enum class FailedWrite { keep_file, remove_file };

// Creates `target.file_name` in the held parent (create-new, no link followed, mode 0600; a folder
// that refuses the creation gives `create_not_permitted`, any other failure `create_denied`),
// checks the new descriptor with `verify_handle_within_scope` against `root` and
// `ensure_single_link_file` (their texts pass unchanged), writes and syncs `bytes`, reads at most
// `read_limit` bytes back and compares them. Returns the bytes read back.
std::expected<std::string, std::string> write_new_file_read_back(const PinnedOutputTarget& target,
                                                                 const std::string& root, std::string_view bytes,
                                                                 std::size_t read_limit, const NewFileCodes& codes,
                                                                 FailedWrite failed_write = FailedWrite::keep_file);

}  // namespace kavro::artifacts
