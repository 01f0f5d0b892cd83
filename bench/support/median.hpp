#pragma once
// The middle of a benchmark's repeated measurements (the upper one of an even count); 0 for none.
#include <algorithm>
#include <vector>

namespace kavro::bench {

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace kavro::bench
