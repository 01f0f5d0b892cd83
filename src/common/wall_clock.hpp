#pragma once
// The wall clock as a parameter: code that decides by the time of day (price validity, expiry
// of approvals, time stamps) takes a WallClock, so that tests run it at a pinned time.
#include <cstdint>

namespace kavro::common {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Milliseconds since the Unix epoch; 0 when the clock reads before the epoch.
  virtual std::uint64_t unix_time_ms() const = 0;
  // Whole seconds since the Unix epoch (how price validity is compared).
  std::uint64_t unix_time_seconds() const { return unix_time_ms() / 1000; }
};

// The system's clock (common::unix_time_ms_now).
class SystemWallClock final : public WallClock {
 public:
  std::uint64_t unix_time_ms() const override;
};

}  // namespace kavro::common
