/*
 * Holds the plan's lock from the count to the send, so no other holder of that lock can change the
 * plan between the two.
 */
#include "vertex/engine_tools/plan_updates.hpp"

#include <nlohmann/json.hpp>

#include "vertex/evidence/plan_rules.hpp"

namespace kavro::vertex {

// Takes the summary by value because it is moved into the plan item that counts it.
void plan_state_count_operation(TurnPlanState& plan_state, const EventChannel& on_event, nlohmann::json summary) {
  auto plan = plan_state.lock();
  if (plan.poisoned()) return;
  if (plan_item_count_operation(plan->items(), std::move(summary))) {
    (void)on_event_channel_send(on_event, nlohmann::json{{"plan", plan->items()}});
  }
}

}  // namespace kavro::vertex
