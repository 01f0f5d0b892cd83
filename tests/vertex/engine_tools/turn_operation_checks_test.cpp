/*
 * Checks the functions that settle a turn's operations and its message. One copies newer outcomes
 * from the runtime's state into the message's operation list, another puts a model answer over a
 * draft, and two judge a list of operations by capability, path, status and order. The tests build
 * small JSON messages or operations by hand and compare whole results, so a field that is added or
 * lost also fails.
 */
#include "vertex/engine_tools/turn_operation_checks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Fills only the fields these checks vary. The id derives from the path, so two operations on the
// same path share it: a write and a read of app.py are both "op-app.py".
agent::Operation checked_operation(std::string capability, std::string path, std::string status) {
  agent::Operation operation;
  operation.id = "op-" + path;
  operation.conversation = "c1";
  operation.proposal.capability = std::move(capability);
  operation.proposal.path = std::move(path);
  operation.status = records::OperationStatusText::from_text(status);
  return operation;
}

TEST(TurnOperationChecks, TheMessageTakesChangedStatusesButKeepsItsWebReads) {
  // op-1 changes status and takes the new outcome. op-2 is a web read, so its status and duration
  // change but its own result stays. op-3 already has the state's status, so neither the duration
  // nor the new result is copied. op-4 has no match in the state, and the plain string must be
  // passed over without failing.
  json message = {{"operations",
                   {{{"id", "op-1"}, {"status", "PENDING"}, {"proposal", {{"capability", "write_file"}}}},
                    {{"id", "op-2"}, {"status", "DISPATCHED"}, {"proposal", {{"capability", "web_read"}}}, {"result", "mine"}},
                    {{"id", "op-3"}, {"status", "COMPLETED"}, {"result", "kept"}},
                    {{"id", "op-4"}, {"status", "PENDING"}},
                    "not an operation"}}};
  // op-1 appears twice and the first entry wins, giving COMPLETED and not FAILED. It has no
  // duration_ms, which becomes an explicit null in the message.
  const json state = {{"operations",
                       {{{"id", "op-1"}, {"status", "COMPLETED"}, {"result", {{"bytes", 3}}}},
                        {{"id", "op-1"}, {"status", "FAILED"}},
                        {{"id", "op-2"}, {"status", "COMPLETED"}, {"duration_ms", 40}, {"result", "theirs"}},
                        {{"id", "op-3"}, {"status", "COMPLETED"}, {"duration_ms", 9}, {"result", "new"}}}}};
  operation_outcome_list(message, state);
  EXPECT_EQ(message["operations"][0], (json{{"id", "op-1"}, {"status", "COMPLETED"}, {"duration_ms", nullptr},
                                            {"proposal", {{"capability", "write_file"}}}, {"result", {{"bytes", 3}}}}));
  EXPECT_EQ(message["operations"][1], (json{{"id", "op-2"}, {"status", "COMPLETED"}, {"duration_ms", 40},
                                            {"proposal", {{"capability", "web_read"}}}, {"result", "mine"}}));
  EXPECT_EQ(message["operations"][2], (json{{"id", "op-3"}, {"status", "COMPLETED"}, {"result", "kept"}}));
  EXPECT_EQ(message["operations"][3], (json{{"id", "op-4"}, {"status", "PENDING"}}));

  // Operations that are not a list leave the message as it was.
  json unchanged = {{"operations", "none"}};
  operation_outcome_list(unchanged, state);
  EXPECT_EQ(unchanged, (json{{"operations", "none"}}));
}

TEST(TurnOperationChecks, ADraftAnswerReplacesTheMessageOnlyWithText) {
  const json before = {{"content", "borrador"}, {"thinking", "HIGH"}, {"model", "m1"}};
  // A text answer replaces content, model and finish_reason and rebuilds parts from the text,
  // while thinking keeps the draft's "HIGH" over the answer's 3. Empty content, content that is
  // not a string and a null answer change nothing, not even the model.
  const struct {
    json answer;
    json expected;
  } cases[] = {
      {{{"content", "Final"}, {"model", "m2"}, {"finish_reason", "STOP"}, {"thinking", 3}},
       {{"content", "Final"}, {"parts", {{{"text", "Final"}}}}, {"model", "m2"}, {"thinking", "HIGH"}, {"finish_reason", "STOP"}}},
      {{{"content", ""}, {"model", "m2"}}, before},
      {{{"content", {"x"}}}, before},
      {nullptr, before},
  };
  for (const auto& c : cases) {
    json message = before;
    model_turn_record(message, c.answer);
    EXPECT_EQ(message, c.expected) << c.answer.dump();
  }
}

TEST(TurnOperationChecks, NonTextWritesAndUnrecoveredFailures) {
  // The ending decides, whatever its case: "notas.MD" and a name without extension count,
  // "datos.csv" does not. The failed write of app.py doesn't count either, and the completed read
  // beside it is no write. With excluded set, even a completed write gives false.
  const struct {
    std::vector<agent::Operation> operations;
    bool excluded;
    bool non_text;
  } writes[] = {
      {{checked_operation("write_file", "notas.MD", "COMPLETED")}, false, true},
      {{checked_operation("write_file", "datos.csv", "COMPLETED")}, false, false},
      {{checked_operation("write_file", "LEEME", "COMPLETED")}, false, true},
      {{checked_operation("write_file", "app.py", "FAILED"), checked_operation("read_file", "app.py", "COMPLETED")}, false, false},
      {{checked_operation("write_file", "app.py", "COMPLETED")}, true, false},
      {{}, false, false},
  };
  for (const auto& c : writes) {
    // The label guards the empty row, where operations[0] would not exist.
    EXPECT_EQ(has_completed_non_text_write(c.operations, c.excluded), c.non_text)
        << (c.operations.empty() ? "" : c.operations[0].proposal.path);
  }

  const agent::Operation failed = checked_operation("read_file", "a.md", "FAILED");
  // A failure is recovered only by a later success of the same operation. Success on b.md doesn't
  // make up for a.md, and a success placed before the failure leaves it standing.
  const struct {
    const char* name;
    std::vector<agent::Operation> operations;
    bool unrecovered;
  } failures[] = {
      {"nothing", {}, false},
      {"retried", {failed, checked_operation("read_file", "a.md", "COMPLETED")}, false},
      {"only unrelated successes", {failed, checked_operation("read_file", "b.md", "COMPLETED")}, true},
      {"the retry came first", {checked_operation("read_file", "a.md", "COMPLETED"), failed}, true},
  };
  for (const auto& c : failures) EXPECT_EQ(is_failed_after_last_success(c.operations), c.unrecovered) << c.name;
}

}  // namespace
}  // namespace kavro::vertex
