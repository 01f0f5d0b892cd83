#pragma once
// The file a person picked as an export: a ZIP as downloaded, or the conversations' JSON alone.
// Opening it checks what can be checked before a byte of a conversation is read: what kind of
// file it is, its size, and for a ZIP every entry's name (none may leave the archive's folder)
// and the size its conversations expand to. The conversations come as one or more parts, each a
// JSON array of conversations: conversations.json, or conversations-000.json,
// conversations-001.json… in newer exports, read in the order of their names.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history_import/byte_source.hpp"
#include "history_import/import_failure.hpp"

namespace kavro::history_import {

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

 private:
  struct State;
  explicit ExportArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a ZIP entry's name stays in the archive's folder: not absolute, no drive, no ".."
// among its parts (either slash separates them).
bool zip_entry_name_stays_inside(std::string_view name);

// Whether `name` (a ZIP entry's base name) names a part of the conversations.
bool is_conversations_part_name(std::string_view name);

}  // namespace kavro::history_import
