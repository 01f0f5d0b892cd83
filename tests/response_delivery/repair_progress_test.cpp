/*
 * Calls repair_state_repeated again and again on one RepairState, which keeps a JSON fingerprint
 * of the gaps and operations and a count of repeats. The answer turns true at the third equal
 * check in a row, and a changed fingerprint restarts the count. Each expectation therefore depends
 * on the calls before it.
 */
#include "response_delivery/repair_progress.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kavro::response_delivery {
namespace {

agent::Operation operation(std::string id, std::string status, std::optional<std::string> after_hash = std::nullopt) {
  agent::Operation op;
  op.id = std::move(id);
  op.status = records::OperationStatusText::from_text(status);
  op.after_hash = std::move(after_hash);
  return op;
}

TEST(RepairProgress, TheThirdIdenticalCheckInARowStopsTextOnlyRepairs) {
  RepairState state;
  EXPECT_FALSE(repair_state_repeated(state, {}, {}));
  EXPECT_EQ(state.fingerprint, R"({"gaps":[],"observations":[]})");
  EXPECT_FALSE(repair_state_repeated(state, {}, {}));
  EXPECT_TRUE(repair_state_repeated(state, {}, {}));
  EXPECT_TRUE(repair_state_repeated(state, {}, {}));

  state = RepairState{};
  const std::vector<agent::Operation> dispatched = {operation("op-1", "DISPATCHED")};
  EXPECT_FALSE(repair_state_repeated(state, {"b", "a"}, dispatched));
  // A hash that isn't there yet is written as null, so its later arrival changes the fingerprint.
  EXPECT_EQ(state.fingerprint,
            R"({"gaps":["a","b"],"observations":[{"after_hash":null,"id":"op-1","status":"DISPATCHED"}]})");
  EXPECT_FALSE(repair_state_repeated(state, {"a", "b"}, dispatched));  // the same gaps in another order
  // A status that moved, a new written hash or a new operation starts the count again.
  const std::vector<std::vector<agent::Operation>> changes = {
      {operation("op-1", "COMPLETED")},
      {operation("op-1", "COMPLETED", "abc")},
      {operation("op-1", "COMPLETED", "abc"), operation("op-2", "PENDING")},
  };
  for (const auto& operations : changes) {
    EXPECT_FALSE(repair_state_repeated(state, {"a", "b"}, operations));
    EXPECT_FALSE(repair_state_repeated(state, {"a", "b"}, operations));
    EXPECT_TRUE(repair_state_repeated(state, {"a", "b"}, operations));
  }
  // Dropping one gap is enough to restart the count, though the operations are the same.
  EXPECT_FALSE(repair_state_repeated(state, {"a"}, changes.back()));

  // The fingerprint still matches the check above, so this is a repeat; the count stays at 255 and
  // the answer stays true.
  state.repeats = 255;
  EXPECT_TRUE(repair_state_repeated(state, {"a"}, changes.back()));
  EXPECT_EQ(state.repeats, 255);
}

}  // namespace
}  // namespace kavro::response_delivery
