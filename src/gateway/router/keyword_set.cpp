#include "gateway/router/keyword_set.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>

namespace kavro::gateway::router {
namespace {

constexpr std::size_t kTableLimit = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint16_t kNone = std::numeric_limits<std::uint16_t>::max();
// Texts at least this long are read as four stretches at once.
constexpr std::size_t kLanesFrom = 256;

[[noreturn]] void too_large() {
  // The sets are constants of the program: this stops the first test that builds one.
  std::fputs("keyword set too large\n", stderr);
  std::abort();
}

}  // namespace

KeywordSet::KeywordSet(std::span<const Entry> entries) {
  // Byte classes: one per byte value that occurs in a keyword; class 0 for all others.
  for (const auto& entry : entries) {
    longest_ = std::max(longest_, entry.keyword.size());
    for (const char c : entry.keyword) {
      auto& cls = byte_class_[static_cast<unsigned char>(c)];
      if (cls != 0) continue;
      if (classes_ == 256) too_large();
      cls = static_cast<std::uint8_t>(classes_++);
    }
  }

  // The trie, missing edges marked kNone, and the groups of the keywords ending in each state.
  std::vector<std::uint16_t> next(classes_, kNone);
  std::vector<std::uint32_t> groups(1, 0);
  for (const auto& entry : entries) {
    std::size_t state = 0;
    for (const char c : entry.keyword) {
      const std::size_t slot = state * classes_ + byte_class_[static_cast<unsigned char>(c)];
      if (next[slot] == kNone) {
        if (groups.size() >= kNone) too_large();
        next[slot] = static_cast<std::uint16_t>(groups.size());
        groups.push_back(0);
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

  // The rows, each state named by its row's offset.
  stride_ = classes_ + 2;
  const std::size_t states = groups.size();
  if (states * stride_ > kTableLimit) too_large();
  table_.assign(states * stride_, 0);
  for (std::size_t state = 0; state < states; ++state) {
    std::uint16_t* row = &table_[state * stride_];
    for (std::size_t c = 0; c < classes_; ++c) {
      row[c] = static_cast<std::uint16_t>(next[state * classes_ + c] * stride_);
    }
    row[classes_] = static_cast<std::uint16_t>(groups[state] & 0xFFFF);
    row[classes_ + 1] = static_cast<std::uint16_t>(groups[state] >> 16);
  }
}

// The two halves of a state's groups stand next to each other at the end of its row.
std::uint32_t KeywordSet::groups_at(std::size_t row) const {
  std::uint16_t halves[2];
  std::memcpy(halves, &table_[row + classes_], sizeof halves);
  return halves[0] | (std::uint32_t{halves[1]} << 16);
}

std::uint32_t KeywordSet::walk(std::string_view text, std::size_t& row) const {
  const std::uint16_t* table = table_.data();
  std::uint32_t found = 0;
  for (const char c : text) {
    row = table[row + byte_class_[static_cast<unsigned char>(c)]];
    found |= groups_at(row);
  }
  return found;
}

// A step of the automaton waits on the load of the step before it. A long text is therefore
// walked as four stretches side by side, so that four independent walks share the wait: each
// stretch runs on into the next by the longest keyword less one byte, so that every occurrence
// lies whole inside one stretch, and a walk that starts at a stretch's first byte finds every
// keyword that begins there or later.
std::uint32_t KeywordSet::scan(std::string_view text) const {
  std::size_t row = 0;
  const std::size_t n = text.size();
  if (n < kLanesFrom) return walk(text, row);
  const std::uint16_t* table = table_.data();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t part = n / 4;
  const std::size_t overlap = longest_ - 1;
  // Stretches [k * part, (k + 1) * part + overlap), the last one to the end.
  const std::size_t steps = std::min(n - 3 * part, part + overlap);
  const unsigned char* lane[4] = {bytes, bytes + part, bytes + 2 * part, bytes + 3 * part};
  std::size_t rows[4] = {0, 0, 0, 0};
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < steps; ++i) {
    rows[0] = table[rows[0] + byte_class_[lane[0][i]]];
    rows[1] = table[rows[1] + byte_class_[lane[1][i]]];
    rows[2] = table[rows[2] + byte_class_[lane[2][i]]];
    rows[3] = table[rows[3] + byte_class_[lane[3][i]]];
    found |= groups_at(rows[0]) | groups_at(rows[1]) | groups_at(rows[2]) | groups_at(rows[3]);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t start = k * part + steps;
    const std::size_t end = k == 3 ? n : std::min(n, (k + 1) * part + overlap);
    if (start < end) found |= walk(text.substr(start, end - start), rows[k]);
  }
  return found;
}

}  // namespace kavro::gateway::router
