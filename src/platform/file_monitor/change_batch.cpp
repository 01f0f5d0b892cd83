/*
 * Collects touched watches in a set, so repeats merge, and releases them together once a deadline
 * computed from the first and latest change has passed.
 */
#include "platform/file_monitor/change_batch.hpp"

#include <algorithm>

namespace kavro::platform {

void ChangeBatch::add(WatchId id, Clock::time_point now) {
  if (ids_.empty()) first_ = now;
  last_ = now;
  ids_.insert(id);
}

void ChangeBatch::forget(WatchId id) { ids_.erase(id); }

std::optional<ChangeBatch::Clock::time_point> ChangeBatch::due() const {
  if (ids_.empty()) return std::nullopt;
  // With the default pacing, changes at 0 and 100 ms are due at 250 ms; a stream still running at
  // 900 ms is due at 1000, not 1050.
  return std::min(last_ + pacing_.quiet, first_ + pacing_.longest);
}

std::vector<WatchId> ChangeBatch::take_due(Clock::time_point now) {
  const auto when = due();
  if (!when || now < *when) return {};
  std::vector<WatchId> taken(ids_.begin(), ids_.end());
  ids_.clear();
  return taken;
}

}  // namespace kavro::platform
