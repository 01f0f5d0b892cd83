/*
 * Builds the states that the gateway tests start from. `loaded_state` runs the real load over the
 * folder it is given, with a clock that stands still, so a test can compare timestamps exactly.
 */
#pragma once
// A gateway state over a fresh private folder, at a pinned clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "gateway/state/gateway_state.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway::testing {

class PinnedClock final : public common::WallClock {
 public:
  explicit PinnedClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t unix_time_ms() const override { return ms_; }
  void set(std::uint64_t ms) { ms_ = ms; }

 private:
  std::uint64_t ms_;
};

// 2026-10-20 00:00:00 UTC, while the catalogue's prices hold.
inline constexpr std::uint64_t kPinnedMs = 1'792'454'400'000;

inline std::shared_ptr<PinnedClock> pinned_clock(std::uint64_t ms = kPinnedMs) {
  return std::make_shared<PinnedClock>(ms);
}

inline GatewayState loaded_state(const std::filesystem::path& folder, std::uint64_t ms = kPinnedMs) {
  auto state = gateway_state_load(folder, pinned_clock(ms));
  EXPECT_TRUE(state.has_value()) << state.error();
  // An ASSERT cannot be used in a function that returns a value. A failed load is reported by the
  // EXPECT above, and the test goes on with an empty state.
  return state ? std::move(*state) : GatewayState{};
}

inline Policy policy_for(std::string_view workspace, bool retain) {
  Policy policy = default_local_policy(workspace);
  policy.version = 2;
  policy.retain = retain;
  return policy;
}

}  // namespace kavro::gateway::testing
