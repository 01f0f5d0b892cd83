/*
 * Checks the rules that change a plan, a JSON array of steps with a status, in place. One rule
 * closes the steps when a turn ends, one moves on to the next step, and one counts an operation on
 * the current step. The helpers build a plan from a list of statuses and read the statuses back,
 * so the tables can show each change as one list before and one after. Malformed plans are covered
 * too, and must not throw.
 */
#include "vertex/evidence/plan_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Every step gets an extra detail field with non-ASCII text, which lets a test see whether a rule
// drops fields it does not own.
json plan_of(const std::vector<std::string>& statuses) {
  json items = json::array();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    items.push_back({{"content", "Paso " + std::to_string(i + 1)}, {"detail", "ñandú"}, {"status", statuses[i]}});
  }
  return items;
}

// Uses "?" for a step without a status; value() would throw on an entry that is not an object, so
// this suits well-formed plans alone.
std::vector<std::string> statuses_of(const json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.value("status", std::string("?")));
  return out;
}

// The two waiting codes leave the plan alone. Codes that begin with PARTIAL turn in_progress into
// blocked and keep pending steps pending. Any other code in the table, the empty one included,
// completes every step. The prefix must match in full and in case: PARTIA and
// partial_observed_failure both count as a normal end.
TEST(PlanRules, ClosingFollowsTheTurnsVerification) {
  const std::vector<std::string> open = {"pending", "in_progress", "completed", "in_progress"};
  struct Case {
    const char* verification;
    std::vector<std::string> closed;
  };
  const Case cases[] = {
      {"PENDING_USER_INPUT", open},
      {"PENDING_USER_APPROVAL", open},
      {"PARTIAL_MANAGED_ARTIFACT", {"pending", "blocked", "completed", "blocked"}},
      {"PARTIAL_NATIVE_DIFF_EVIDENCE", {"pending", "blocked", "completed", "blocked"}},
      {"PARTIAL", {"pending", "blocked", "completed", "blocked"}},
      {"PARTIA", {"completed", "completed", "completed", "completed"}},
      {"partial_observed_failure", {"completed", "completed", "completed", "completed"}},
      {"QUESTION_ANSWERED", {"completed", "completed", "completed", "completed"}},
      {"", {"completed", "completed", "completed", "completed"}},
  };
  for (const auto& c : cases) {
    json items = plan_of(open);
    plan_close_on_turn_end(items, c.verification);
    EXPECT_EQ(statuses_of(items), c.closed) << c.verification;
    EXPECT_EQ(items[0]["detail"], "ñandú");
  }

  // An item whose status is not a text, or not there, is completed on a normal end and left on
  // a partial one; entries that are not objects stay as they are.
  json odd = json::parse(R"([{"content":"a","status":7},{"content":"b"},"texto"])");
  json partial = odd;
  plan_close_on_turn_end(partial, "PARTIAL_UNRESOLVED_EVIDENCE");
  EXPECT_EQ(partial, odd);
  plan_close_on_turn_end(odd, "COMPLETE");
  EXPECT_EQ(odd.dump(), R"([{"content":"a","status":"completed"},{"content":"b","status":"completed"},"texto"])");
}

// Only the first in_progress step is completed, and the search for a pending step starts from the
// top of the list. So pending, in_progress, in_progress becomes in_progress, completed,
// in_progress. A plan without a current step still starts its first pending one, and statuses are
// compared with case.
TEST(PlanRules, AdvancingCompletesTheCurrentStepAndStartsTheFirstPendingOne) {
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{"completed", "in_progress", "pending", "pending"}, {"completed", "completed", "in_progress", "pending"}},
      {{"pending", "in_progress", "in_progress"}, {"in_progress", "completed", "in_progress"}},
      {{"completed", "pending", "pending"}, {"completed", "in_progress", "pending"}},
      {{"completed", "in_progress"}, {"completed", "completed"}},
      {{"completed", "completed"}, {"completed", "completed"}},
      {{"In_Progress", "Pending"}, {"In_Progress", "Pending"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    json items = plan_of(c.before);
    plan_mark_in_progress_completed(items);
    EXPECT_EQ(statuses_of(items), c.after);
  }
}

// The operation is charged to the first in_progress step, so the second one, items[2], must gain
// no list.
TEST(PlanRules, CountingKeepsTheSixNewestSummariesAndTheTotal) {
  json items = plan_of({"completed", "in_progress", "in_progress"});
  for (int i = 1; i <= 8; ++i) {
    EXPECT_TRUE(plan_item_count_operation(items, json{{"op", i}, {"resumen", "lectura nº " + std::to_string(i)}}));
  }
  EXPECT_EQ(items[1]["ops_total"], 8u);
  ASSERT_EQ(items[1]["ops"].size(), 6u);
  // Eight calls with six places drop operations 1 and 2, so the list runs from 3 to 8 while the
  // total stays at 8.
  EXPECT_EQ(items[1]["ops"].front()["op"], 3);
  EXPECT_EQ(items[1]["ops"].back()["op"], 8);
  EXPECT_FALSE(items[0].contains("ops"));
  EXPECT_FALSE(items[2].contains("ops"));

  // Odd counters: a total that is not a non-negative integer restarts at 1; an `ops` that is not
  // a list restarts empty; a longer list keeps its length.
  struct Case {
    json total;
    json ops;
    json expected_total;
    std::size_t expected_ops;
  };
  // The first two rows hold the same 4, once signed and once unsigned, and both must reach 5. The
  // highest 64-bit total stays where it is instead of wrapping to 0. The list of ten gains one
  // entry and loses one, so it is not cut down to six.
  const Case cases[] = {
      {json(4), json::array({1, 2}), json(5u), 3},
      {json::parse("4"), json::array(), json(5u), 1},
      {json(-2), json::array(), json(1u), 1},
      {json(2.0), json::array(), json(1u), 1},
      {json("3"), json("x"), json(1u), 1},
      {json(nullptr), json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), json(1u), 10},
      {json(UINT64_MAX), json::array(), json(UINT64_MAX), 1},
  };
  for (const auto& c : cases) {
    json plan = json::array({json{{"content", "a"}, {"status", "in_progress"}, {"ops_total", c.total}, {"ops", c.ops}}});
    ASSERT_TRUE(plan_item_count_operation(plan, "nuevo"));
    EXPECT_EQ(plan[0]["ops_total"], c.expected_total) << c.total.dump();
    // Equality alone would not show this, because nlohmann::json treats a signed 5 and an unsigned
    // 5 as equal.
    EXPECT_TRUE(plan[0]["ops_total"].is_number_unsigned());
    EXPECT_EQ(plan[0]["ops"].size(), c.expected_ops) << c.ops.dump();
    EXPECT_EQ(plan[0]["ops"].back(), "nuevo");
  }

  // The loop takes a copy because the elements of an initializer list are const and the rule needs
  // a plan it could change. Without a current step it returns false and records nothing; a null
  // plan stays null and does not become an array.
  for (json without_current : {plan_of({"completed", "pending"}), json::array(), json(nullptr)}) {
    const json before = without_current;
    EXPECT_FALSE(plan_item_count_operation(without_current, "perdido"));
    EXPECT_EQ(without_current, before);
  }
}

}  // namespace
}  // namespace kavro::vertex
