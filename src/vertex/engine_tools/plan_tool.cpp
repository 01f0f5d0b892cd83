// The visible plan: the model publishes it whole or advances it one step; every change is sent
// to the interface while the plan's lock is held, so plan events leave in the order of the
// changes.
#include <nlohmann/json.hpp>

#include "vertex/connection/question_plan_records.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"
#include "vertex/evidence/plan_rules.hpp"

namespace kavro::vertex {

ToolStepResult run_plan_tool(ToolStepContext& context, const nlohmann::json& args) {
  using nlohmann::json;
  auto plan = context.plan_state.lock();
  if (plan.poisoned()) return std::unexpected(std::string(kPlanBusyText));

  const json* advance = nullptr;
  const json* items = nullptr;
  if (args.is_object()) {
    if (const auto found = args.find("advance"); found != args.end()) advance = &*found;
    if (const auto found = args.find("items"); found != args.end()) items = &*found;
  }
  if (advance != nullptr && advance->is_boolean() && advance->get<bool>()) {
    plan_mark_in_progress_completed(plan->items());
  } else {
    auto next = vertex_plan_items_from_args(items != nullptr ? *items : json(nullptr));
    if (!next) return json{{"error", "Plan inválido: de 1 a 12 pasos con content"}, {"status", "NOT_DISPATCHED"}};
    plan_carry_operation_counts(plan->items(), *next);
    plan->set_items(std::move(*next));
  }
  // A plan event that cannot be delivered changes nothing for the turn.
  (void)on_event_channel_send(context.on_event, json{{"plan", plan->items()}});
  return json{{"plan", plan->items()}, {"status", "PLAN_UPDATED"}};
}

}  // namespace kavro::vertex
