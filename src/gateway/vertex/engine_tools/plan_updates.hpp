#pragma once
// The changes the tool steps make to the visible plan's items (a JSON array of plan items).
#include <nlohmann/json_fwd.hpp>

#include "gateway/vertex/events/event_channel.hpp"
#include "gateway/vertex/evidence/turn_plan_state.hpp"

namespace kavro::vertex {

// The first item exactly "in_progress" becomes "completed", then the first item exactly
// "pending" becomes "in_progress"; either step is skipped when no such item exists.
void plan_advance_one_step(nlohmann::json& items);

// Counts one operation on the first item exactly "in_progress": `ops_total` grows by one (1 when
// it was missing or not a non-negative integer) and `summary` is appended to `ops` (made a list
// first when it was not one), which keeps its last six entries. Returns whether an item took it.
bool plan_count_operation(nlohmann::json& items, nlohmann::json summary);

// Under the plan's lock: counts the operation's summary on the current step and, when a step took
// it, sends the whole plan on `on_event` before the lock is released. A poisoned plan is left
// alone and nothing is sent.
void plan_state_count_operation(TurnPlanState& plan_state, const EventChannel& on_event, nlohmann::json summary);

}  // namespace kavro::vertex
