#pragma once
// Many keywords sought in one pass: a set of byte-string keywords, each belonging to one or
// more groups, compiled into a deterministic automaton (Aho-Corasick with every transition
// resolved). A scan reads each byte of the text once and reports which groups had a keyword
// occur anywhere in it, as a plain substring (no word boundaries, overlaps included).
//
// The keywords are sought in the Unicode lower case of a text. A caller that holds the lowered
// text scans it; scan_any_case reads a text as it stands and lowers it as it goes, without a
// copy, as long as the text holds only ASCII and two-byte Latin-1 characters (the usual chat
// message), and tells the caller to lower it otherwise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kavro::gateway::router {

class KeywordSet {
 public:
  struct Entry {
    std::string_view keyword;  // not empty, lower case, not beginning with a UTF-8 continuation byte
    std::uint32_t groups;      // bit i set: the keyword belongs to group i
  };

  // Where the keywords of some groups end in a scanned text: one past the last byte of each
  // occurrence, in no particular order, an occurrence possibly twice. Only the first kCapacity
  // are kept; `overflow` tells that there were more.
  struct Marks {
    static constexpr std::size_t kCapacity = 64;
    std::array<std::size_t, kCapacity> ends;  // the first `count` hold places
    std::size_t count = 0;
    bool overflow = false;
  };

  // The automaton's states, and one more, times its columns (the byte classes of the keywords,
  // up to 31 more for texts read as they stand, and 2) must stay below 65,536.
  explicit KeywordSet(std::span<const Entry> entries);  // groups fit in 32 bits

  // The union of the groups of every keyword that occurs in the already lower-cased `text`.
  // Linear in its length, no allocation.
  std::uint32_t scan(std::string_view lowered) const;
  // The same, also marking where the keywords of the `marked` groups end.
  std::uint32_t scan(std::string_view lowered, std::uint32_t marked, Marks& marks) const;

  // What scan(common::lower_case_unicode(text)) gives, read from `text` itself: A-Z and the
  // capital Latin-1 letters (U+00C0 to U+00DE but U+00D7) are taken as their lower case, and
  // ill-formed bytes as they stand, as the lowering keeps them. Nothing when `text` holds a
  // byte of 0xC4 or above (any other character, whose lower case this does not know): the caller
  // lowers the text and scans that. The marks' places are the same in both texts.
  std::optional<std::uint32_t> scan_any_case(std::string_view text) const;
  std::optional<std::uint32_t> scan_any_case(std::string_view text, std::uint32_t marked, Marks& marks) const;

 private:
  // Walks `text` with the byte classes `classes`, in four stretches side by side when it is long.
  std::uint32_t scan_with(const std::uint8_t* classes, std::string_view text, std::uint32_t marked, Marks* marks,
                          bool& other) const;
  // One walk of the automaton over text[from, to) from `row`; returns the groups found and
  // leaves `row` where the walk ended.
  std::uint32_t walk(const std::uint8_t* classes, std::string_view text, std::size_t from, std::size_t to,
                     std::size_t& row, std::uint32_t marked, Marks* marks) const;
  // The groups of the keywords that end in the state of `row`.
  std::uint32_t groups_at(std::size_t row) const;

  std::size_t longest_ = 1;                      // bytes of the longest keyword
  std::array<std::uint8_t, 256> byte_class_{};  // 0 for bytes that occur in no keyword
  // The columns for the bytes of a text read as it stands: A-Z take the column of a-z; the
  // second bytes of capital Latin-1 letters columns that act as their lower case after 0xC3;
  // bytes from 0xC4 on the column that leads to the state `other_row_`, which never leaves.
  std::array<std::uint8_t, 256> any_case_class_{};
  std::size_t classes_ = 1;                      // byte classes of the keywords, at most 256
  std::size_t columns_ = 1;                      // classes_ and the extra columns of any_case_class_
  // One row per state: the next state for each column, then the groups of the keywords that end
  // in the state (low and high 16 bits). States are named by their row's offset, so that a step
  // is one load: table_[row + column] is the next state's row.
  std::size_t stride_ = 3;
  std::size_t other_row_ = 0;
  std::vector<std::uint16_t> table_;
};

}  // namespace kavro::gateway::router
