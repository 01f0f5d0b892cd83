/*
 * Edits the turn's plan, a JSON array of steps with a status: it moves the plan on by one step and
 * books operations on the step in progress. Input of an unexpected shape is skipped, not thrown
 * on.
 */
#include "gateway/vertex/engine_tools/plan_updates.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

constexpr std::size_t kOperationsKeptPerStep = 6;

bool has_status(const nlohmann::json& item, const char* status) {
  if (!item.is_object()) return false;
  const auto found = item.find("status");
  return found != item.end() && *found == status;
}

}  // namespace

// The passes are independent: completed, in_progress, pending becomes completed, completed,
// in_progress, and with no step in progress the first pending one simply starts.
void plan_advance_one_step(nlohmann::json& items) {
  if (!items.is_array()) return;
  for (auto& item : items) {
    if (has_status(item, "in_progress")) {
      item["status"] = "completed";
      break;
    }
  }
  for (auto& item : items) {
    if (has_status(item, "pending")) {
      item["status"] = "in_progress";
      break;
    }
  }
}

bool plan_count_operation(nlohmann::json& items, nlohmann::json summary) {
  if (!items.is_array()) return false;
  for (auto& item : items) {
    if (!has_status(item, "in_progress")) continue;
    // A missing, non-integer or negative total counts as 0.
    std::uint64_t total = 0;
    if (const auto found = item.find("ops_total"); found != item.end() && found->is_number_integer()) {
      if (found->is_number_unsigned()) {
        total = found->get<std::uint64_t>();
      } else if (found->get<std::int64_t>() >= 0) {
        total = static_cast<std::uint64_t>(found->get<std::int64_t>());
      }
    }
    item["ops_total"] = total + 1;
    auto& ops = item["ops"];
    if (!ops.is_array()) ops = nlohmann::json::array();
    // The total keeps growing while the list holds the newest six: after a seventh operation,
    // ops_total is 7 and the first summary is gone.
    ops.push_back(std::move(summary));
    while (ops.size() > kOperationsKeptPerStep) ops.erase(ops.begin());
    return true;
  }
  return false;
}

// The plan is sent while still locked, so the event shows exactly the state this count produced.
void plan_state_count_operation(TurnPlanState& plan_state, const EventChannel& on_event, nlohmann::json summary) {
  auto plan = plan_state.lock();
  if (plan.poisoned()) return;
  if (plan_count_operation(plan->items(), std::move(summary))) {
    (void)on_event_channel_send(on_event, nlohmann::json{{"plan", plan->items()}});
  }
}

}  // namespace kavro::vertex
