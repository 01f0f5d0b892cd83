#include "gateway/router/keyword_set.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>

namespace kavro::gateway::router {
namespace {

constexpr std::size_t kTableLimit = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint16_t kNone = std::numeric_limits<std::uint16_t>::max();

[[noreturn]] void too_large() {
  // The sets are constants of the program: this stops the first test that builds one.
  std::fputs("keyword set too large\n", stderr);
  std::abort();
}

}  // namespace

KeywordSet::KeywordSet(std::span<const Entry> entries) {
  // Byte classes: one per byte value that occurs in a keyword; class 0 for all others.
  for (const auto& entry : entries) {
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

std::uint32_t KeywordSet::scan(std::string_view text) const {
  const std::uint16_t* table = table_.data();
  const std::size_t low = classes_;
  const std::size_t high = classes_ + 1;
  std::uint32_t found = 0;
  std::size_t row = 0;
  for (const char c : text) {
    row = table[row + byte_class_[static_cast<unsigned char>(c)]];
    found |= table[row + low] | (std::uint32_t{table[row + high]} << 16);
  }
  return found;
}

}  // namespace kavro::gateway::router
