#include "gateway/router/keyword_set.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "common/unicode_case.hpp"

namespace kavro::gateway::router {
namespace {

constexpr std::size_t kTableLimit = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint16_t kNone = std::numeric_limits<std::uint16_t>::max();
// Texts at least this long are read as four stretches at once.
constexpr std::size_t kLanesFrom = 96;
// The lead byte of the Latin-1 letters U+00C0 to U+00FF, and the first lead byte of the
// characters beyond Latin-1.
constexpr unsigned kLatinLead = 0xC3;
constexpr unsigned kOtherLeadFrom = 0xC4;

[[noreturn]] void refuse(const char* why) {
  // The sets are constants of the program: this stops the first test that builds one.
  std::fprintf(stderr, "keyword set %s\n", why);
  std::abort();
}

// The byte classes of the keywords: one per byte value that occurs in a keyword, class 0 for all
// others.
struct ByteClasses {
  std::array<std::uint8_t, 256> of_byte{};
  std::size_t count = 1;    // classes, at most 256
  std::size_t longest = 1;  // bytes of the longest keyword
};

ByteClasses byte_classes(std::span<const KeywordSet::Entry> entries) {
  ByteClasses classes;
  for (const auto& entry : entries) {
    const auto first = static_cast<unsigned char>(entry.keyword.front());
    if (first >= 0x80 && first <= 0xBF) refuse("keyword begins inside a character");
    classes.longest = std::max(classes.longest, entry.keyword.size());
    for (const char c : entry.keyword) {
      auto& cls = classes.of_byte[static_cast<unsigned char>(c)];
      if (cls != 0) continue;
      if (classes.count == 256) refuse("too large");
      cls = static_cast<std::uint8_t>(classes.count++);
    }
  }
  return classes;
}

// The automaton before its table: the next state per state and class (`classes` per state), the
// groups of the keywords ending in each state, and whether the byte that leads into a state is
// 0xC3.
struct Automaton {
  std::vector<std::uint16_t> next;
  std::vector<std::uint32_t> groups;
  std::vector<bool> after_latin_lead;
};

// The trie of the keywords, missing edges marked kNone.
Automaton trie(std::span<const KeywordSet::Entry> entries, const ByteClasses& classes) {
  Automaton automaton{std::vector<std::uint16_t>(classes.count, kNone), std::vector<std::uint32_t>(1, 0),
                      std::vector<bool>(1, false)};
  for (const auto& entry : entries) {
    std::size_t state = 0;
    for (const char c : entry.keyword) {
      const std::size_t slot = state * classes.count + classes.of_byte[static_cast<unsigned char>(c)];
      if (automaton.next[slot] == kNone) {
        if (automaton.groups.size() >= kNone) refuse("too large");
        automaton.next[slot] = static_cast<std::uint16_t>(automaton.groups.size());
        automaton.groups.push_back(0);
        automaton.after_latin_lead.push_back(static_cast<unsigned char>(c) == kLatinLead);
        automaton.next.resize(automaton.next.size() + classes.count, kNone);
      }
      state = automaton.next[slot];
    }
    automaton.groups[state] |= entry.groups;
  }
  return automaton;
}

// Every transition resolved through the failure links, and each state's groups merged with its
// failure state's, breadth first: a state's failure state is shallower, so its transitions and
// groups are final when the state's own are filled in.
void resolve_transitions(Automaton& automaton, std::size_t classes) {
  std::vector<std::uint16_t>& next = automaton.next;
  std::vector<std::uint32_t>& groups = automaton.groups;
  std::vector<std::uint16_t> failure(groups.size(), 0);
  std::deque<std::uint16_t> queue;
  for (std::size_t c = 0; c < classes; ++c) {
    if (next[c] == kNone) {
      next[c] = 0;
    } else {
      queue.push_back(next[c]);
    }
  }
  while (!queue.empty()) {
    const std::uint16_t state = queue.front();
    queue.pop_front();
    groups[state] |= groups[failure[state]];
    for (std::size_t c = 0; c < classes; ++c) {
      auto& target = next[state * classes + c];
      const std::uint16_t fallback = next[failure[state] * classes + c];
      if (target == kNone) {
        target = fallback;
      } else {
        failure[target] = fallback;
        queue.push_back(target);
      }
    }
  }
}

// Per extra column of a text read as it stands: the class of the byte as it stands, and lowered.
using Fold = std::pair<std::uint8_t, std::uint8_t>;

// The columns of a text read as it stands, written into `any_case`; gives the extra columns'
// folds. A state holds the longest end of the text read that begins a keyword, so a state whose
// last byte is 0xC3 knows that the text's last byte was 0xC3. After any other state, the second
// byte of a capital letter is taken as it stands: there the true lower case could differ only if
// a keyword began with one of the two bytes, and none begins inside a character. The bytes from
// 0xC4 on take the column after the folds'.
std::vector<Fold> any_case_columns(const ByteClasses& classes, std::array<std::uint8_t, 256>& any_case) {
  const auto& byte_class = classes.of_byte;
  std::vector<Fold> folds;
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t column = byte_class[byte];
    if (byte >= 'A' && byte <= 'Z') {
      column = byte_class[byte + 0x20];
    } else if (common::is_capital_latin1_trail(byte) && byte_class[byte] != byte_class[byte + 0x20]) {
      const Fold fold{byte_class[byte], byte_class[byte + 0x20]};
      const auto known = std::find(folds.begin(), folds.end(), fold);
      column = static_cast<std::uint8_t>(classes.count + static_cast<std::size_t>(known - folds.begin()));
      if (known == folds.end()) folds.push_back(fold);
    }
    any_case[byte] = column;
  }
  const std::size_t other_column = classes.count + folds.size();
  if (other_column > 255) refuse("too large");
  for (unsigned byte = kOtherLeadFrom; byte < 256; ++byte) any_case[byte] = static_cast<std::uint8_t>(other_column);
  return folds;
}

// The automaton's table: one row per state, each state named by its row's offset, the
// never-leaving state last. A row's columns: the classes, the folds, the one for the bytes from
// 0xC4 on (`columns` in all), then the two halves of the state's groups.
struct StateTable {
  std::vector<std::uint16_t> cells;
  std::size_t stride = 0;
  std::size_t other_row = 0;
};

StateTable state_table(const Automaton& automaton, std::size_t classes, const std::vector<Fold>& folds,
                       std::size_t columns) {
  const std::size_t other_column = columns - 1;
  StateTable table;
  table.stride = columns + 2;
  const std::size_t states = automaton.groups.size();
  if ((states + 1) * table.stride > kTableLimit) refuse("too large");
  table.other_row = states * table.stride;
  table.cells.assign((states + 1) * table.stride, 0);
  for (std::size_t state = 0; state < states; ++state) {
    std::uint16_t* row = &table.cells[state * table.stride];
    const auto to = [&](std::size_t cls) {
      return static_cast<std::uint16_t>(automaton.next[state * classes + cls] * table.stride);
    };
    for (std::size_t c = 0; c < classes; ++c) row[c] = to(c);
    for (std::size_t f = 0; f < folds.size(); ++f) {
      row[classes + f] = to(automaton.after_latin_lead[state] ? folds[f].second : folds[f].first);
    }
    row[other_column] = static_cast<std::uint16_t>(table.other_row);
    row[columns] = static_cast<std::uint16_t>(automaton.groups[state] & 0xFFFF);
    row[columns + 1] = static_cast<std::uint16_t>(automaton.groups[state] >> 16);
  }
  std::fill_n(&table.cells[table.other_row], columns, static_cast<std::uint16_t>(table.other_row));
  return table;
}

}  // namespace

KeywordSet::KeywordSet(std::span<const Entry> entries) {
  const ByteClasses classes = byte_classes(entries);
  byte_class_ = classes.of_byte;
  classes_ = classes.count;
  longest_ = classes.longest;
  Automaton automaton = trie(entries, classes);
  resolve_transitions(automaton, classes_);
  const std::vector<Fold> folds = any_case_columns(classes, any_case_class_);
  columns_ = classes_ + folds.size() + 1;
  StateTable table = state_table(automaton, classes_, folds, columns_);
  stride_ = table.stride;
  other_row_ = table.other_row;
  table_ = std::move(table.cells);
}

// The two halves of a state's groups stand next to each other at the end of its row.
std::uint32_t KeywordSet::groups_at(std::size_t row) const {
  std::uint16_t halves[2];
  std::memcpy(halves, &table_[row + columns_], sizeof halves);
  return halves[0] | (std::uint32_t{halves[1]} << 16);
}

namespace {

void mark(KeywordSet::Marks& marks, std::size_t end) {
  if (marks.count == KeywordSet::Marks::kCapacity) {
    marks.overflow = true;
    return;
  }
  marks.ends[marks.count++] = end;
}

}  // namespace

std::uint32_t KeywordSet::walk(const std::uint8_t* classes, std::string_view text, std::size_t from, std::size_t to,
                               std::size_t& row, std::uint32_t marked, Marks* marks) const {
  const std::uint16_t* table = table_.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::uint32_t found = 0;
  for (std::size_t i = from; i < to; ++i) {
    row = table[row + classes[bytes[i]]];
    const std::uint32_t here = groups_at(row);
    found |= here;
    if ((here & marked) != 0) [[unlikely]] mark(*marks, i + 1);
  }
  return found;
}

// A step of the automaton waits on the load of the step before it. A long text is therefore
// walked as four stretches side by side, so that four independent walks share the wait: each
// stretch runs on into the next by the longest keyword less one byte, so that every occurrence
// lies whole inside one stretch, and a walk that starts at a stretch's first byte finds every
// keyword that begins there or later (none begins inside a character). The first three
// stretches run on into the next side by side too, as the last one has ended.
std::uint32_t KeywordSet::scan_with(const std::uint8_t* classes, std::string_view text, std::uint32_t marked,
                                    Marks* marks, bool& other) const {
  const std::size_t n = text.size();
  if (n < kLanesFrom) {
    std::size_t row = 0;
    const std::uint32_t found = walk(classes, text, 0, n, row, marked, marks);
    other = row == other_row_;
    return found;
  }
  const std::uint16_t* table = table_.data();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t part = n / 4;
  const std::size_t overlap = longest_ - 1;
  // Stretches [k * part, (k + 1) * part + overlap), the last one to the end.
  const std::size_t steps = std::min(n - 3 * part, part + overlap);
  std::size_t at[4] = {0, part, 2 * part, 3 * part};  // where each walk stands
  std::size_t end[4];
  for (std::size_t k = 0; k < 4; ++k) end[k] = k == 3 ? n : std::min(n, (k + 1) * part + overlap);
  std::size_t rows[4] = {0, 0, 0, 0};
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < steps; ++i) {
    rows[0] = table[rows[0] + classes[bytes[at[0] + i]]];
    rows[1] = table[rows[1] + classes[bytes[at[1] + i]]];
    rows[2] = table[rows[2] + classes[bytes[at[2] + i]]];
    rows[3] = table[rows[3] + classes[bytes[at[3] + i]]];
    const std::uint32_t here[4] = {groups_at(rows[0]), groups_at(rows[1]), groups_at(rows[2]), groups_at(rows[3])};
    const std::uint32_t all = here[0] | here[1] | here[2] | here[3];
    found |= all;
    if ((all & marked) != 0) [[unlikely]] {
      for (std::size_t k = 0; k < 4; ++k) {
        if ((here[k] & marked) != 0) mark(*marks, at[k] + i + 1);
      }
    }
  }
  for (std::size_t& place : at) place += steps;
  const std::size_t tails = std::min({end[0] - at[0], end[1] - at[1], end[2] - at[2]});
  for (std::size_t i = 0; i < tails; ++i) {
    rows[0] = table[rows[0] + classes[bytes[at[0] + i]]];
    rows[1] = table[rows[1] + classes[bytes[at[1] + i]]];
    rows[2] = table[rows[2] + classes[bytes[at[2] + i]]];
    const std::uint32_t here[3] = {groups_at(rows[0]), groups_at(rows[1]), groups_at(rows[2])};
    const std::uint32_t all = here[0] | here[1] | here[2];
    found |= all;
    if ((all & marked) != 0) [[unlikely]] {
      for (std::size_t k = 0; k < 3; ++k) {
        if ((here[k] & marked) != 0) mark(*marks, at[k] + i + 1);
      }
    }
  }
  for (std::size_t k = 0; k < 3; ++k) at[k] += tails;
  other = false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (at[k] < end[k]) found |= walk(classes, text, at[k], end[k], rows[k], marked, marks);
    other = other || rows[k] == other_row_;
  }
  return found;
}

std::uint32_t KeywordSet::scan(std::string_view lowered) const {
  bool other = false;
  return scan_with(byte_class_.data(), lowered, 0, nullptr, other);
}

std::uint32_t KeywordSet::scan(std::string_view lowered, std::uint32_t marked, Marks& marks) const {
  bool other = false;
  return scan_with(byte_class_.data(), lowered, marked, &marks, other);
}

std::optional<std::uint32_t> KeywordSet::scan_any_case(std::string_view text) const {
  bool other = false;
  const std::uint32_t found = scan_with(any_case_class_.data(), text, 0, nullptr, other);
  if (other) return std::nullopt;
  return found;
}

std::optional<std::uint32_t> KeywordSet::scan_any_case(std::string_view text, std::uint32_t marked,
                                                       Marks& marks) const {
  bool other = false;
  const std::uint32_t found = scan_with(any_case_class_.data(), text, marked, &marks, other);
  if (other) return std::nullopt;
  return found;
}

}  // namespace kavro::gateway::router
