#pragma once
// Counters that must never wrap: token totals summed over many model calls.
#include <cstdint>
#include <limits>

namespace kavro::common {

// a + b, or the largest 64-bit value when the sum does not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace kavro::common
