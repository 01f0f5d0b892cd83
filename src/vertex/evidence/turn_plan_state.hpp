#pragma once
// TurnPlanState: the plan record of one chat turn, shared by the turn context step and the turn
// engine behind one lock. It holds the visible plan's items and the managed artifact (the long
// document the engine wrote in this turn, with its managed report record). A holder that leaves
// by an exception poisons the lock; every user of a poisoned plan answers "Plan ocupado" (the
// operation count on the plan skips instead).
//
//     TurnPlanState plan_state;
//     {
//       auto plan = plan_state.lock();
//       if (plan.poisoned()) return std::unexpected(std::string(kPlanBusyText));
//       plan->items() = ...;                       // a JSON array of plan items
//       send({{"plan", plan->items()}});           // plan events leave while the lock is held
//     }
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/guarded.hpp"
#include "records/json_value.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kPlanBusyText = "Plan ocupado";

// The long document the engine produced in this turn: its final text and the managed report
// record it was saved as (the message's `artifact_content` and `generated_artifact`).
struct ManagedArtifact {
  std::string content;
  records::JsonValue generated_artifact;
};

class TurnPlan {
 public:
  // The visible plan: a JSON array of plan items, empty when there is no plan.
  nlohmann::json& items();
  const nlohmann::json& items() const;
  // Replaces the plan; a value that is not an array leaves an empty plan.
  void set_items(nlohmann::json items);
  bool has_items() const;

  // Set by the engine when it produced a managed artifact; a later one replaces it.
  std::optional<ManagedArtifact> managed_artifact;

 private:
  records::JsonValue items_;
};

using TurnPlanState = common::Guarded<TurnPlan>;

// Moves the managed artifact out of the plan, leaving none.
std::optional<ManagedArtifact> take_managed_artifact(TurnPlan& plan);

}  // namespace kavro::vertex
