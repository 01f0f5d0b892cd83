#pragma once
// A wall clock pinned by the test.
#include "common/wall_clock.hpp"

#include <atomic>
#include <cstdint>

namespace kavro::flow_control {

class PinnedClock final : public common::WallClock {
 public:
  explicit PinnedClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t unix_time_ms() const override { return ms_.load(); }
  void set(std::uint64_t ms) { ms_.store(ms); }

 private:
  std::atomic<std::uint64_t> ms_;
};

}  // namespace kavro::flow_control
