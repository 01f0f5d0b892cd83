#pragma once
// The file a person picked as an export: a ZIP as downloaded, or the conversations' JSON alone.
// Opening it checks what can be checked before a byte of a conversation is read: what kind of
// file it is, its size, and for a ZIP every entry's name (none may leave the archive's folder)
// and the size its conversations expand to. The conversations come as one or more parts, each a
// JSON array of conversations: conversations.json, or conversations-000.json,
// conversations-001.json… in newer exports, read in the order of their names. A ZIP's other
// files named by an uploaded file's id ("file-XXXX-name.png", "file_XXXX-sanitized.jpeg", at its
// root or in a folder) can be read by that id.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history_import/byte_source.hpp"
#include "history_import/import_failure.hpp"

namespace kavro::history_import {

// A file a ZIP holds beside the conversations, found by its file id.
struct ExportFile {
  std::string name;        // the entry's base name, as the archive writes it (outside input)
  std::uint64_t size = 0;  // the size the entry records
  std::uint64_t index = 0;
};

class ExportArchive {
 public:
  static std::expected<ExportArchive, ImportFailure> open(const std::filesystem::path& path);

  ExportArchive(ExportArchive&&) noexcept;
  ExportArchive& operator=(ExportArchive&&) noexcept;
  ~ExportArchive();

  std::size_t parts() const;
  // A new stream of part `index`'s bytes, from its start.
  std::expected<std::unique_ptr<ByteSource>, ImportFailure> open_part(std::size_t index) const;
  // The names of the parts, as the archive names them ("conversations.json" for a JSON file).
  const std::vector<std::string>& part_names() const;

  // The file whose name begins with `file_id` ("file-XXXX" or "file_XXXX"); none for a JSON
  // export, an id of another form, or one the ZIP does not hold.
  std::optional<ExportFile> find_file(std::string_view file_id) const;
  // The file's bytes. FileTooLarge when it records or expands to more than `limit` bytes, or
  // expands more than an export's entries may; Unreadable when it does not read.
  std::expected<std::string, ImportFailure> read_file(const ExportFile& file, std::uint64_t limit) const;

 private:
  struct State;
  explicit ExportArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a ZIP entry's name stays in the archive's folder: not absolute, no drive, no ".."
// among its parts (either slash separates them).
bool zip_entry_name_stays_inside(std::string_view name);

// The uploaded file's id a ZIP entry's base name begins with: "file-" or "file_" and the letters
// and digits after it ("file-AbC1" of "file-AbC1-photo.png"); empty for any other name.
std::string_view file_id_of_name(std::string_view base_name);

// Whether `name` (a ZIP entry's base name) names a part of the conversations.
bool is_conversations_part_name(std::string_view name);

}  // namespace kavro::history_import
