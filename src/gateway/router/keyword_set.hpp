#pragma once
// Many keywords sought in one pass: a set of byte-string keywords, each belonging to one or
// more groups, compiled into a deterministic automaton (Aho-Corasick with every transition
// resolved). A scan reads each byte of the text once and reports which groups had a keyword
// occur anywhere in it, as a plain substring (no word boundaries, overlaps included).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kavro::gateway::router {

class KeywordSet {
 public:
  struct Entry {
    std::string_view keyword;  // not empty
    std::uint32_t groups;      // bit i set: the keyword belongs to group i
  };

  // The automaton's states times (the byte classes of the keywords + 2) must stay below 65,536.
  explicit KeywordSet(std::span<const Entry> entries);  // groups fit in 32 bits

  // The union of the groups of every keyword that occurs in `text`. Linear in its length,
  // no allocation.
  std::uint32_t scan(std::string_view text) const;

 private:
  // One walk of the automaton over `text` from `row`; returns the groups found and leaves `row`
  // where the walk ended.
  std::uint32_t walk(std::string_view text, std::size_t& row) const;
  // The groups of the keywords that end in the state of `row`.
  std::uint32_t groups_at(std::size_t row) const;

  std::size_t longest_ = 1;                      // bytes of the longest keyword
  std::array<std::uint8_t, 256> byte_class_{};  // 0 for bytes that occur in no keyword
  std::size_t classes_ = 1;                      // at most 256
  // One row per state: the next state for each byte class, then the groups of the keywords
  // that end in the state (low and high 16 bits). States are named by their row's offset, so
  // that a step is one load: table_[row + class] is the next state's row.
  std::size_t stride_ = 3;
  std::vector<std::uint16_t> table_;
};

}  // namespace kavro::gateway::router
