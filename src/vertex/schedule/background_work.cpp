/*
 * Looks through the store under a single hold of its lock and returns at the first sign of work: a
 * registered turn, or a stored entry that is running or nearly due. Entries are read as raw JSON,
 * so a missing or malformed member simply fails to match.
 */
#include "vertex/schedule/background_work.hpp"

#include <nlohmann/json.hpp>

#include "vertex/store/schedule_status.hpp"
#include "vertex/schedule/schedule_entry.hpp"

namespace kavro::vertex::schedule {

bool vertex_background_work_pending(VertexState& state, const common::WallClock& clock, bool yield) {
  auto lock = state.lock();
  if (lock.poisoned()) return true;
  VertexStore& store = *lock;
  if (yield) {
    for (auto& [chat, cancel] : store.running) {
      if (cancel) cancel->store(true);
    }
  }
  if (!store.running.empty()) return true;
  const std::uint64_t now = clock.unix_time_ms();
  // Clamped because a wrapped sum would give a tiny horizon that hides due entries; with now at
  // 1000 the horizon is 61000.
  const std::uint64_t horizon = now > UINT64_MAX - kDueSoonMs ? UINT64_MAX : now + kDueSoonMs;
  for (const auto& held : store.data.schedules) {
    const nlohmann::json& entry = *held;
    const auto status = text_member(entry, "status");
    if (status == records::enum_name(ScheduleStatus::RUNNING)) return true;
    if (yield || status != records::enum_name(ScheduleStatus::READY) || !true_member(entry, "background")) continue;
    const auto next = non_negative_integer(entry, "next");
    const auto id = text_member(entry, "id");
    if (next && *next <= horizon && id && store.authorised_schedules.contains(std::string(*id))) return true;
  }
  return false;
}

}  // namespace kavro::vertex::schedule
