#pragma once
// KAVRO and its floor timed turn about in one benchmark, one pair of times per iteration: on a
// machine loaded by other programs, two benchmarks run at different moments meet different
// loads, while the two halves of a pair meet nearly the same. The counters give the pair of the
// median ratio (so that its two times give that ratio) and the lowest and highest ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::bench {

enum class PairSide { Ours, Floor };

class PairedRuns {
 public:
  // Whether the floor goes first in the next pair: it alternates, so that neither side always
  // meets the caches and the load the other left.
  bool floor_first() const { return pairs_.size() % 2 == 1; }

  void add(double ours_seconds, double floor_seconds) { pairs_.emplace_back(ours_seconds, floor_seconds); }

  // Times one pair, the floor first or second as floor_first() says, and adds it: each pass gives
  // its seconds, or nothing when it failed. Ours, or the side that failed.
  template <class Ours, class Floor>
  std::expected<double, PairSide> time_pair(Ours&& ours_pass, Floor&& floor_pass) {
    const bool first = floor_first();
    std::optional<double> floor = first ? floor_pass() : std::nullopt;
    const std::optional<double> ours = ours_pass();
    if (!first && ours) floor = floor_pass();
    if (!ours) return std::unexpected(PairSide::Ours);
    if (!floor) return std::unexpected(PairSide::Floor);
    add(*ours, *floor);
    return *ours;
  }

  // Sets `<ours>_ms`, `<floor>_ms`, `<prefix>ratio_low` and `<prefix>ratio_high` (ours over the
  // floor's); a benchmark that times two pairs of figures names each pair's ratios apart.
  void report(benchmark::State& state, const std::string& ours, const std::string& floor, const std::string& prefix = "") const {
    if (pairs_.empty()) return;
    std::vector<std::pair<double, double>> by_ratio = pairs_;
    std::ranges::sort(by_ratio, {}, [](const auto& pair) { return pair.first / pair.second; });
    const auto& median = by_ratio[by_ratio.size() / 2];
    state.counters[ours + "_ms"] = median.first * 1000;
    state.counters[floor + "_ms"] = median.second * 1000;
    state.counters[prefix + "ratio_low"] = by_ratio.front().first / by_ratio.front().second;
    state.counters[prefix + "ratio_high"] = by_ratio.back().first / by_ratio.back().second;
  }

 private:
  std::vector<std::pair<double, double>> pairs_;  // ours, the floor's: seconds
};

}  // namespace kavro::bench
