#pragma once
// Counting a proposed operation on the visible plan's current step, as the operation step does.
#include <nlohmann/json_fwd.hpp>

#include "vertex/events/event_channel.hpp"
#include "vertex/evidence/turn_plan_state.hpp"

namespace kavro::vertex {

// Under the plan's lock: counts the operation's summary on the current step and, when a step took
// it, sends the whole plan on `on_event` before the lock is released. A poisoned plan is left
// alone and nothing is sent.
void plan_state_count_operation(TurnPlanState& plan_state, const EventChannel& on_event, nlohmann::json summary);

}  // namespace kavro::vertex
