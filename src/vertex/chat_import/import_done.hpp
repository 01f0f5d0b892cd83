#pragma once
// What an import of an export did, as the window is answered.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/record.hpp"

namespace kavro::vertex {

struct ImportDone {
  std::string format;                 // "chatgpt" or "claude"
  std::uint64_t total = 0;            // chats in the export
  std::uint64_t imported = 0;         // chats added to the store
  std::uint64_t archived = 0;         // of those added, the archived ones
  std::uint64_t already = 0;          // chats of the export the store already held (skipped)
  bool stopped = false;               // the person stopped it: the chats before are kept whole
  std::optional<std::string> first;   // the id of the first chat added
};
const records::RecordTable& record_table(std::type_identity<ImportDone>);

}  // namespace kavro::vertex
