#pragma once
// When the file monitor tells what changed: the watches touched since it last told, held until
// the changes pause for a moment (a save writes, truncates and renames in quick succession), or
// until a steady stream of changes has run for a while, so that a file written without pause is
// still told now and then.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kavro::platform {

using WatchId = std::uint64_t;

struct ChangePacing {
  std::chrono::milliseconds quiet{150};     // how long the changes must pause
  std::chrono::milliseconds longest{1000};  // the longest a change waits in a stream of them
};

class ChangeBatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ChangeBatch(ChangePacing pacing = {}) : pacing_(pacing) {}

  void add(WatchId id, Clock::time_point now);
  // Leaves out a watch that ended: it is not told afterwards.
  void forget(WatchId id);
  bool empty() const { return ids_.empty(); }
  // When the batch is due; none while it is empty.
  std::optional<Clock::time_point> due() const;
  // The batch's watches in ascending order, once it is due at `now`; the batch starts again empty.
  // Nothing before.
  std::vector<WatchId> take_due(Clock::time_point now);

 private:
  ChangePacing pacing_;
  std::set<WatchId> ids_;
  Clock::time_point first_{};
  Clock::time_point last_{};
};

}  // namespace kavro::platform
