// Mission stages: their exact text, both read forms with their defaults and refusals, and the
// stage rules the mission runner and the evidence check rely on.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/mission_step.hpp"
#include "records/json_value.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

// Reads mission stages from text and from JSON values, in object and array form, and compares them
// with stages built in memory. Both readers must agree on defaults and on messages, with the text
// reader adding the place. The later tests leave JSON behind and call the rule functions on small
// lists of stages and operations made by two helpers, which set just the fields those rules look
// at. Stages refer to operations by id, so several cases turn on what happens when that id is
// unknown or occurs twice. The proposal below names two of its four fields, leaving path and text
// to their defaults.
constexpr std::string_view kSearchProposal = R"({"capability":"search","query":"x"})";

// Just the two required fields are set. Everything else keeps the struct's own defaults, so
// equality with a stage that was read also proves that the reader fills in the same ones.
MissionStep search_step() {
  MissionStep step;
  step.id = "a";
  step.proposal = Proposal{"search", "", "", "x"};
  return step;
}

TEST(MissionStep, MissingFieldsTakeTheirDefaultsAndAllFiveAreWritten) {
  const std::string text = R"({"id":"a","proposal":)" + std::string(kSearchProposal) + "}";
  auto step = mission_step_from_json_text(text);
  ASSERT_TRUE(step.has_value()) << step.error();
  EXPECT_EQ(*step, search_step());
  EXPECT_EQ(step->status.text(), "CREATED");
  std::string written;
  ASSERT_TRUE(mission_step_write_json(*step, written).has_value());
  // Defaults are written out in full: the empty dependency list, the null operation, the status,
  // and the proposal's empty path and text. The short input therefore does not come back as the
  // same string.
  EXPECT_EQ(written,
            R"({"id":"a","dependencies":[],"proposal":{"capability":"search","path":"","text":"","query":"x"},)"
            R"("operation":null,"status":"CREATED"})");
  EXPECT_EQ(mission_step_from_json_value(json::parse(text)).value(), search_step());
}

TEST(MissionStep, SubmittedStageRoundTripsAndItsValueListsDependenciesFirst) {
  MissionStep step = search_step();
  step.id = "b";
  // The list is neither sorted nor free of repeats. It must come back as `a`, `z`, `a`, which
  // shows that reading and writing keep order and duplicates.
  step.dependencies = {"a", "z", "a"};
  step.operation = "op-1-0";
  step.status = records::StepStatus::PENDING;
  std::string text;
  ASSERT_TRUE(mission_step_write_json(step, text).has_value());
  EXPECT_EQ(text,
            R"({"id":"b","dependencies":["a","z","a"],"proposal":{"capability":"search","path":"","text":"",)"
            R"("query":"x"},"operation":"op-1-0","status":"PENDING"})");
  EXPECT_EQ(mission_step_from_json_text(text).value(), step);
  auto value = mission_step_to_json_value(step);
  ASSERT_TRUE(value.has_value());
  // Sorting puts `dependencies` ahead of `id` and moves the proposal's `query` before `text`,
  // while the writer above keeps the declared order. Both forms read back to the same stage.
  EXPECT_EQ(records::json_value_to_string(*value).value(),
            R"({"dependencies":["a","z","a"],"id":"b","operation":"op-1-0",)"
            R"("proposal":{"capability":"search","path":"","query":"x","text":""},"status":"PENDING"})");
  EXPECT_EQ(mission_step_from_json_value(std::move(*value)).value(), step);
}

TEST(MissionStep, ArrayForm) {
  // Three elements are the minimum, because the proposal is third and has no default. Operation
  // and status may be left out, and a null in fourth place also means no operation.
  const std::string three = R"(["a",[],)" + std::string(kSearchProposal) + "]";
  EXPECT_EQ(mission_step_from_json_text(three).value(), search_step());
  EXPECT_EQ(mission_step_from_json_value(json::parse(three)).value(), search_step());
  auto four = mission_step_from_json_text(R"(["a",[],)" + std::string(kSearchProposal) + R"(,null])");
  EXPECT_EQ(four.value(), search_step());
  // The proposal can itself be an array, read in the order capability, path, text, query. The
  // dependency `"0"` is a stage id like any other and stays a string.
  auto five = mission_step_from_json_value(
      json::parse(R"(["a",["0"],["search","","","x"],"op-9","COMPLETED"])"));
  ASSERT_TRUE(five.has_value()) << five.error();
  EXPECT_EQ(five->dependencies, std::vector<std::string>{"0"});
  EXPECT_EQ(five->operation, "op-9");
  EXPECT_EQ(five->status.text(), "COMPLETED");

  // The same input can fail with different words in the two readers. With six elements the text
  // reader stops after the fifth and complains of trailing characters at column 35, where the
  // extra `1` stands, whereas the value reader sees the whole array and reports length 6.
  const struct {
    std::string text;
    std::string from_text;
    std::string from_value;
  } refused[] = {
      {"[]", "invalid length 0, expected struct MissionStep with 5 elements at line 1 column 2",
       "invalid length 0, expected struct MissionStep with 5 elements"},
      // The number is the position of the missing proposal, not the count of elements.
      {R"(["a"])", "invalid length 2, expected struct MissionStep with 5 elements at line 1 column 5",
       "invalid length 2, expected struct MissionStep with 5 elements"},
      {R"(["a",[]])", "invalid length 2, expected struct MissionStep with 5 elements at line 1 column 8",
       "invalid length 2, expected struct MissionStep with 5 elements"},
      {R"(["a",[],["search"],null,"CREATED",1])", "trailing characters at line 1 column 35",
       "invalid length 6, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct MissionStep at line 1 column 1",
       "invalid type: integer `7`, expected struct MissionStep"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(mission_step_from_json_text(c.text).error(), c.from_text) << c.text;
    EXPECT_EQ(mission_step_from_json_value(json::parse(c.text)).error(), c.from_value) << c.text;
  }
}

TEST(MissionStep, ObjectRefusals) {
  const std::string proposal(kSearchProposal);
  // Unlike the journal, a stage refuses keys it does not know, and names are case-sensitive, so
  // `ID` is unknown. When several required fields are absent the first in declared order is named:
  // `{"dependencies":[]}` reports `id`, not `proposal`. Null is refused for id, status and
  // dependencies.
  const struct {
    std::string text;
    std::string error;  // from a JSON value; from text the same with its place
  } cases[] = {
      {R"({"id":"a","proposal":)" + proposal + R"(,"controls":[]})",
       "unknown field `controls`, expected one of `id`, `dependencies`, `proposal`, `operation`, `status`"},
      {R"({"ID":"a","proposal":)" + proposal + "}",
       "unknown field `ID`, expected one of `id`, `dependencies`, `proposal`, `operation`, `status`"},
      {R"({"id":"a"})", "missing field `proposal`"},
      {R"({"dependencies":[]})", "missing field `id`"},
      {R"({"id":"a","proposal":)" + proposal + R"(,"status":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","proposal":)" + proposal + R"(,"dependencies":null})", "invalid type: null, expected a sequence"},
      {R"({"id":null,"proposal":)" + proposal + "}", "invalid type: null, expected a string"},
      {R"({"id":"a","proposal":)" + proposal + R"(,"dependencies":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","proposal":{"capability":"search","limit":1}})",
       "unknown field `limit`, expected one of `capability`, `path`, `text`, `query`"},
      {R"({"id":"a","proposal":)" + proposal + R"(,"operation":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mission_step_from_json_value(json::parse(c.text)).error(), c.error) << c.text;
    // Text and value must give the same message. The place is checked just for its line, because
    // the column varies with the length of each case.
    auto from_text = mission_step_from_json_text(c.text);
    ASSERT_FALSE(from_text.has_value()) << c.text;
    EXPECT_TRUE(from_text.error().starts_with(c.error + " at line 1 column ")) << from_text.error();
  }
  // Repeats can be tested from text alone, since a parsed object keeps one entry per key. The
  // error comes at the second key, column 31, before the missing proposal is noticed and without
  // any complaint that `A` is not a known status.
  EXPECT_EQ(mission_step_from_json_text(R"({"id":"a","status":"A","status":"B"})").error(),
            "duplicate field `status` at line 1 column 31");
  // A null operation is absent.
  auto step = mission_step_from_json_text(R"({"id":"a","proposal":)" + proposal + R"(,"operation":null})");
  ASSERT_TRUE(step.has_value()) << step.error();
  EXPECT_FALSE(step->operation.has_value());
}

TEST(MissionStep, ListsAndFieldNames) {
  const std::string one = R"({"id":"a","proposal":)" + std::string(kSearchProposal) + "}";
  // The same stage appears twice and both are kept. The list reader does not look for repeated
  // ids; that is left to the plan check tested at the end.
  auto list = mission_step_list_from_json_text("[" + one + "," + one + "]");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->size(), 2u);
  // The column is 0 because the wrong container is refused before a single character of it has
  // been consumed.
  EXPECT_EQ(mission_step_list_from_json_text(one).error(), "invalid type: map, expected a sequence at line 1 column 0");
  // The column counts from the start of the list: one bracket, 57 characters for the first stage,
  // a comma and the ten characters of `{"id":"b"}` make 69, the closing brace of the incomplete
  // stage.
  EXPECT_EQ(mission_step_list_from_json_text("[" + one + R"(,{"id":"b"}])").error(),
            "missing field `proposal` at line 1 column 69");

  // Object and array forms may be mixed in one list. The short proposal `["read_file","x.md"]`
  // fills capability and path by position, and the rest default to empty.
  auto vec = mission_step_vec_from_json_array(json::parse("[" + one + R"(,["b",["a"],["read_file","x.md"]]])"));
  ASSERT_TRUE(vec.has_value()) << vec.error();
  ASSERT_EQ(vec->size(), 2u);
  EXPECT_EQ((*vec)[1].proposal.path, "x.md");
  EXPECT_EQ(mission_step_vec_from_json_array(json::parse("[" + one + R"(,{"id":"b"}])")).error(),
            "missing field `proposal`");
  EXPECT_EQ(mission_step_vec_from_json_array(json::object()).error(), "invalid type: map, expected a sequence");

  // The number is the field's position in declared order, from 0 for `id` to 4 for `status`. The
  // lookup is case-sensitive and fails with the same message as the object reader.
  EXPECT_EQ(mission_step_field_from_name("id").value(), 0u);
  EXPECT_EQ(mission_step_field_from_name("status").value(), 4u);
  EXPECT_EQ(mission_step_field_from_name("Status").error(),
            "unknown field `Status`, expected one of `id`, `dependencies`, `proposal`, `operation`, `status`");
}

// The status is passed as free text, so tests can use words outside the known set, such as `X` or
// `completed`. Without a third argument the stage has no operation.
MissionStep step_with(std::string id, std::string status, std::optional<std::string> operation = {}) {
  MissionStep step = search_step();
  step.id = std::move(id);
  step.status = records::StepStatusText::from_text(status);
  step.operation = std::move(operation);
  return step;
}

// Just the id and the status matter to the rules below; the other fields keep their defaults.
Operation operation_with(std::string id, std::string status) {
  Operation operation;
  operation.id = std::move(id);
  operation.status = records::OperationStatusText::from_text(status);
  return operation;
}

TEST(MissionStepRules, FinishedStagesAreExactlyCompletedOrSkipped) {
  // The lower-case `completed` must not count, as the comparison is exact. `a` appears twice, once
  // completed and once skipped, and gives one entry because the result is a set. FAILED and
  // CONDITION_FALSE do not finish a stage.
  const std::vector<MissionStep> steps = {
      step_with("a", "COMPLETED"), step_with("b", "SKIPPED"),  step_with("c", "completed"),
      step_with("d", "FAILED"),    step_with("e", "CONDITION_FALSE"), step_with("a", "SKIPPED"),
  };
  EXPECT_EQ(collect_finished_step_ids(steps), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_finished_step_ids({}).empty());
}

TEST(MissionStepRules, RefusedOperations) {
  // Two of the six statuses do not count as a refusal: FAILED and COMPLETED. The other four,
  // REVOKED, CANCELLED, EXPIRED and DENIED, do.
  const std::vector<Operation> operations = {operation_with("op-1", "FAILED"), operation_with("op-2", "COMPLETED"),
                                             operation_with("op-3", "REVOKED"), operation_with("op-4", "CANCELLED"),
                                             operation_with("op-5", "EXPIRED"), operation_with("op-6", "DENIED")};
  const std::vector<MissionStep> settled = {step_with("a", "FAILED", "op-1"), step_with("b", "COMPLETED", "op-2"),
                                            step_with("c", "CREATED")};
  EXPECT_FALSE(mission_step_operation_refused(settled, operations));
  // An operation id that is not in the list is no refusal.
  EXPECT_FALSE(mission_step_operation_refused({step_with("a", "PENDING", "op-404")}, operations));
  // The stage's own status is not consulted. It says REVOKED here, yet with no operations to look
  // in the answer is still false.
  EXPECT_FALSE(mission_step_operation_refused({step_with("a", "REVOKED", "op-3")}, {}));
  for (const char* refused : {"op-3", "op-4", "op-5", "op-6"}) {
    // The list is copied on each pass, so one refused stage at a time joins the three harmless
    // ones. The answer has to be true because of that stage alone, whatever its position and in
    // spite of its meaningless status.
    auto steps = settled;
    steps.push_back(step_with("d", "X", refused));
    EXPECT_TRUE(mission_step_operation_refused(steps, operations)) << refused;
  }
  // Any operation carrying the id counts, not only the first.
  EXPECT_TRUE(mission_step_operation_refused({step_with("a", "X", "op-1")},
                                             {operation_with("op-1", "FAILED"), operation_with("op-1", "DENIED")}));
}

TEST(MissionStepRules, SettledPairs) {
  // The two numbers passed below are indexes into this list. The four operations are identical, so
  // the answers cannot come from a difference between them.
  std::vector<Operation> operations(4, operation_with("op", "COMPLETED"));
  // While the operation at index 2 is completed, index 2 itself is the one accepted candidate of
  // those tried; a later or an earlier one is rejected.
  EXPECT_TRUE(mission_step_is_settled(operations, 2, 2));
  EXPECT_FALSE(mission_step_is_settled(operations, 3, 2));
  EXPECT_FALSE(mission_step_is_settled(operations, 1, 2));
  // Once that operation has failed the answer turns round: index 2 and the ones before it are
  // rejected, and the later index 3 is accepted.
  operations[2].status = records::OperationStatus::FAILED;
  for (std::size_t candidate = 0; candidate <= 2; ++candidate) {
    EXPECT_FALSE(mission_step_is_settled(operations, candidate, 2)) << candidate;
  }
  EXPECT_TRUE(mission_step_is_settled(operations, 3, 2));
}

TEST(MissionStepRules, APlanMayNotRepeatAStageId) {
  EXPECT_TRUE(mission_plan_step_ids_check({step_with("a", "CREATED"), step_with("b", "CREATED")}).has_value());
  // The repeated `a` stands apart from the first with `b` between them, so comparing neighbours
  // would miss it. Ids must be unique over the whole plan, since dependencies name stages by id
  // and a repeat would make them ambiguous.
  EXPECT_EQ(mission_plan_step_ids_check({step_with("a", "CREATED"), step_with("b", "CREATED"), step_with("a", "CREATED")})
                .error(),
            "Etapas inválidas o estado suministrado por candidato");
}

}  // namespace
}  // namespace kavro::agent
