/*
 * Keeps the plan's items readable as a JSON array whatever value was stored, and hands the managed
 * artifact over once.
 */
#include "vertex/evidence/turn_plan_state.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace kavro::vertex {

nlohmann::json& TurnPlan::items() {
  nlohmann::json& value = items_.mutable_value();
  if (!value.is_array()) value = nlohmann::json::array();
  return value;
}

const nlohmann::json& TurnPlan::items() const {
  // Static because a reference to it is returned. A const read cannot replace the stored value, so
  // it answers with this empty array.
  static const nlohmann::json kEmpty = nlohmann::json::array();
  return items_->is_array() ? *items_ : kEmpty;
}

void TurnPlan::set_items(nlohmann::json items) {
  if (!items.is_array()) items = nlohmann::json::array();
  items_ = std::move(items);
}

bool TurnPlan::has_items() const { return !items().empty(); }

std::optional<ManagedArtifact> take_managed_artifact(TurnPlan& plan) {
  // Moving out of an optional leaves it engaged, so nullopt is put in its place and a second call
  // finds nothing.
  return std::exchange(plan.managed_artifact, std::nullopt);
}

}  // namespace kavro::vertex
