#pragma once
// The memory map read in one pass over its text, without building it: recall looks at each
// memory once and keeps only the few that share words with the message, so the file's tree is
// never made. What the walk accepts and how it counts repeated members is what memory_map_load
// gives: a text it would replace by the default map yields no memory at all.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::vertex::memory_map {

// One memory as the walk hands it over. A member that is missing or of another kind reads as
// absent; a member given twice counts by its later value.
struct MemoryFields {
  bool superseded = false;               // "superseded" is true
  std::optional<double> confidence;      // "confidence" is a number
  std::optional<std::string_view> text;  // "text" is a text
  bool text_lasts = false;               // the text is a view into the map's text (it held no escapes)
  std::optional<std::string_view> kind;  // "kind" is a text
  std::span<const std::string> topics;   // the text elements of "topics" when it is a list
};

class MemoryMapVisitor {
 public:
  virtual ~MemoryMapVisitor() = default;
  // Whether the memories of `chat` are wanted; those of other chats are only checked.
  virtual bool wants(std::string_view chat) = 0;
  // The memories handed over so far for `chat` no longer count: its entry, or its "memories",
  // stands again later in the file.
  virtual void forget(std::string_view chat) = 0;
  // Nothing handed over so far counts: "chats" stands again later in the file.
  virtual void forget_all() = 0;
  // One object of a wanted chat's "memories" list, in the order of the file; the views last
  // until the call returns, but for a text that lasts (text_lasts) as long as the map's text.
  virtual void memory(std::string_view chat, const MemoryFields& fields) = 0;
};

// Walks the text of a memory map. False when memory_map_load would not accept it (not JSON,
// not an object with "version" 3 and an object "chats", or nested over 127 levels, which the
// map's own writer never produces); whatever was handed over then counts for nothing.
bool read_memory_map(std::string_view text, MemoryMapVisitor& visitor);

}  // namespace kavro::vertex::memory_map
