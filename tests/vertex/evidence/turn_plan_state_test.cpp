/*
 * Exercises the holder of a turn's plan: state.lock() hands out a guard, and the plan items and
 * the managed artifact are reached through it. Changes made under one guard must be visible under
 * the next, so the tests close a scope to drop a guard before they lock again. A guard destroyed
 * while an exception unwinds marks the state, and later guards report that through poisoned().
 */
#include "vertex/evidence/turn_plan_state.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST(TurnPlanState, StartsEmptyAndKeepsOnlyAnArrayAsThePlan) {
  TurnPlanState state;
  {
    auto plan = state.lock();
    EXPECT_FALSE(plan.poisoned());
    EXPECT_EQ(plan->items(), json::array());
    EXPECT_FALSE(plan->has_items());
    EXPECT_FALSE(plan->managed_artifact.has_value());

    plan->set_items(json::parse(R"([{"content":"Leer","detail":"","status":"in_progress"}])"));
    EXPECT_TRUE(plan->has_items());
    plan->items()[0]["status"] = "completed";
  }
  EXPECT_EQ(state.lock()->items().dump(), R"([{"content":"Leer","detail":"","status":"completed"}])");

  // Setting anything but an array leaves an empty array. The completed item from the block above
  // is still there when the loop starts, so the null case also shows that the old plan is dropped
  // rather than kept.
  for (const json& not_a_plan : {json(nullptr), json::object(), json("texto"), json(3)}) {
    auto plan = state.lock();
    plan->set_items(not_a_plan);
    EXPECT_EQ(plan->items(), json::array()) << not_a_plan.dump();
    EXPECT_FALSE(plan->has_items());
  }
}

TEST(TurnPlanState, TheManagedArtifactIsTakenOutOnce) {
  TurnPlanState state;
  {
    auto plan = state.lock();
    plan->managed_artifact = ManagedArtifact{"# Informe\n\nTexto — ñ", json{{"title", "Informe.md"}}};
    plan->managed_artifact = ManagedArtifact{"# Segundo", json{{"title", "Segundo.md"}}};  // replaces
  }
  auto plan = state.lock();
  auto artifact = take_managed_artifact(*plan);
  ASSERT_TRUE(artifact.has_value());
  EXPECT_EQ(artifact->content, "# Segundo");
  EXPECT_EQ(artifact->generated_artifact->dump(), R"({"title":"Segundo.md"})");
  EXPECT_FALSE(plan->managed_artifact.has_value());
  EXPECT_FALSE(take_managed_artifact(*plan).has_value());
}

TEST(TurnPlanState, AHolderThatFailsLeavesThePlanBusyForEveryLaterHolder) {
  TurnPlanState state;
  try {
    auto plan = state.lock();
    plan->set_items(json::array({json{{"content", "a"}, {"status", "in_progress"}}}));
    throw std::runtime_error("fallo a mitad");
  } catch (const std::runtime_error&) {
  }
  // Two rounds, because the first later holder ends normally and that must not clear the mark.
  for (int i = 0; i < 2; ++i) {
    auto plan = state.lock();
    EXPECT_TRUE(plan.poisoned());
  }
  EXPECT_EQ(kPlanBusyText, "Plan ocupado");
}

TEST(TurnPlanState, ChangesFromSeveralThreadsAreNotLost) {
  TurnPlanState state;
  state.lock()->set_items(json::array({json{{"content", "a"}, {"ops_total", 0}}}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&state] {
      for (int i = 0; i < 500; ++i) {
        // The guard lives to the end of the iteration, so reading and writing the total is one
        // step; 4 threads times 500 rounds then give exactly 2000.
        auto plan = state.lock();
        auto& total = plan->items()[0]["ops_total"];
        total = total.get<int>() + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(state.lock()->items()[0]["ops_total"], 2000);
}

}  // namespace
}  // namespace kavro::vertex
