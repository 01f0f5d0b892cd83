#include "gateway/router/keyword_set.hpp"

#include <algorithm>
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

}  // namespace

KeywordSet::KeywordSet(std::span<const Entry> entries) {
  // Byte classes: one per byte value that occurs in a keyword; class 0 for all others.
  for (const auto& entry : entries) {
    const auto first = static_cast<unsigned char>(entry.keyword.front());
    if (first >= 0x80 && first <= 0xBF) refuse("keyword begins inside a character");
    longest_ = std::max(longest_, entry.keyword.size());
    for (const char c : entry.keyword) {
      auto& cls = byte_class_[static_cast<unsigned char>(c)];
      if (cls != 0) continue;
      if (classes_ == 256) refuse("too large");
      cls = static_cast<std::uint8_t>(classes_++);
    }
  }

  // The trie, missing edges marked kNone, the groups of the keywords ending in each state and
  // the byte that leads into it.
  std::vector<std::uint16_t> next(classes_, kNone);
  std::vector<std::uint32_t> groups(1, 0);
  std::vector<bool> after_latin_lead(1, false);
  for (const auto& entry : entries) {
    std::size_t state = 0;
    for (const char c : entry.keyword) {
      const std::size_t slot = state * classes_ + byte_class_[static_cast<unsigned char>(c)];
      if (next[slot] == kNone) {
        if (groups.size() >= kNone) refuse("too large");
        next[slot] = static_cast<std::uint16_t>(groups.size());
        groups.push_back(0);
        after_latin_lead.push_back(static_cast<unsigned char>(c) == kLatinLead);
        next.resize(next.size() + classes_, kNone);
      }
      state = next[slot];
    }
    groups[state] |= entry.groups;
  }

  // Every transition resolved, breadth first: a state's failure state is shallower, so its
  // transitions and groups are final when the state's own are filled in.
  std::vector<std::uint16_t> failure(groups.size(), 0);
  std::deque<std::uint16_t> queue;
  for (std::size_t c = 0; c < classes_; ++c) {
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
    for (std::size_t c = 0; c < classes_; ++c) {
      auto& target = next[state * classes_ + c];
      const std::uint16_t fallback = next[failure[state] * classes_ + c];
      if (target == kNone) {
        target = fallback;
      } else {
        failure[target] = fallback;
        queue.push_back(target);
      }
    }
  }

  // The columns of a text read as it stands. A state holds the longest end of the text read
  // that begins a keyword, so a state whose last byte is 0xC3 knows that the text's last byte
  // was 0xC3. After any other state, the second byte of a capital letter is taken as it stands:
  // there the true lower case could differ only if a keyword began with one of the two bytes,
  // and none begins inside a character.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> folds;  // per extra column: as it stands, lowered
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t column = byte_class_[byte];
    if (byte >= 'A' && byte <= 'Z') {
      column = byte_class_[byte + 0x20];
    } else if (common::is_capital_latin1_trail(byte) && byte_class_[byte] != byte_class_[byte + 0x20]) {
      const std::pair<std::uint8_t, std::uint8_t> fold{byte_class_[byte], byte_class_[byte + 0x20]};
      const auto known = std::find(folds.begin(), folds.end(), fold);
      column = static_cast<std::uint8_t>(classes_ + static_cast<std::size_t>(known - folds.begin()));
      if (known == folds.end()) folds.push_back(fold);
    }
    any_case_class_[byte] = column;
  }
  const std::size_t other_column = classes_ + folds.size();
  if (other_column > 255) refuse("too large");
  for (unsigned byte = kOtherLeadFrom; byte < 256; ++byte) any_case_class_[byte] = static_cast<std::uint8_t>(other_column);
  columns_ = other_column + 1;

  // The rows, each state named by its row's offset; the never-leaving state last.
  stride_ = columns_ + 2;
  const std::size_t states = groups.size();
  if ((states + 1) * stride_ > kTableLimit) refuse("too large");
  other_row_ = states * stride_;
  table_.assign((states + 1) * stride_, 0);
  for (std::size_t state = 0; state < states; ++state) {
    std::uint16_t* row = &table_[state * stride_];
    const auto to = [&](std::size_t cls) { return static_cast<std::uint16_t>(next[state * classes_ + cls] * stride_); };
    for (std::size_t c = 0; c < classes_; ++c) row[c] = to(c);
    for (std::size_t f = 0; f < folds.size(); ++f) {
      row[classes_ + f] = to(after_latin_lead[state] ? folds[f].second : folds[f].first);
    }
    row[other_column] = static_cast<std::uint16_t>(other_row_);
    row[columns_] = static_cast<std::uint16_t>(groups[state] & 0xFFFF);
    row[columns_ + 1] = static_cast<std::uint16_t>(groups[state] >> 16);
  }
  std::fill_n(&table_[other_row_], columns_, static_cast<std::uint16_t>(other_row_));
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
