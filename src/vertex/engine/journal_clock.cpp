/*
 * Copies the journal's clock pointer under its lock and falls back to a new system clock, so
 * callers never get null.
 */
#include "vertex/engine/journal_clock.hpp"

namespace kavro::vertex {

std::shared_ptr<const common::WallClock> journal_clock(flow_control::AgentRuntime* runtime) {
  std::shared_ptr<const common::WallClock> clock;
  if (runtime != nullptr) {
    auto journal = runtime->journal_state.lock();
    clock = journal->clock;
  }
  return clock != nullptr ? clock : std::make_shared<common::SystemWallClock>();
}

}  // namespace kavro::vertex
