/*
 * Covers the records made from a model's tool arguments: a question with options for the user, and
 * a plan of steps. A question is either refused with the text of its first failed check or turned
 * into a record awaiting an answer. Plan steps are validated as a list, then normalised so that at
 * most one is in progress. Operation counters are not accepted from the model; they are carried
 * over from the current plan to the next by matching content, and details can be set later by
 * position.
 */
#include "vertex/connection/question_plan_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// An empty string stands for acceptance, which lets one table hold both outcomes.
std::string error_of(const json& args) {
  auto result = question_tool_validate(args, "objetivo");
  return result ? std::string() : result.error();
}

TEST(QuestionTool, ChecksRunInOrderAndTheRecordKeepsTextsAsSent) {
  const json options = json::array({" uno ", "dos"});
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  // Limits are inclusive and in bytes: 2,000 for the prompt and 500 for an option. The
  // recommendation is a zero-based integer index, so with two options 1 is the last valid value,
  // and 1.0 is refused for its type. "prompt first" breaks two rules and must report the prompt.
  const Case cases[] = {
      {"prompt of 2,000 bytes", {{"prompt", std::string(2000, 'p')}, {"options", options}, {"recommended", 1}}, ""},
      {"prompt of 2,001 bytes", {{"prompt", std::string(2001, 'p')}, {"options", options}, {"recommended", 1}}, "Pregunta inválida"},
      {"blank prompt", {{"prompt", " \n\t"}, {"options", options}, {"recommended", 0}}, "Pregunta inválida"},
      {"prompt first", {{"prompt", 1}, {"options", 2}}, "Pregunta inválida"},
      {"not an object", json::array(), "Pregunta inválida"},
      {"one option", {{"prompt", "p"}, {"options", {"a"}}, {"recommended", 0}}, "Se requieren dos o tres opciones"},
      {"four options", {{"prompt", "p"}, {"options", {"a", "b", "c", "d"}}, {"recommended", 0}}, "Se requieren dos o tres opciones"},
      {"no options", {{"prompt", "p"}, {"recommended", 0}}, "Se requieren dos o tres opciones"},
      {"empty option", {{"prompt", "p"}, {"options", {"a", ""}}, {"recommended", 0}}, "Opción inválida"},
      {"numeric option", {{"prompt", "p"}, {"options", {"a", 5}}, {"recommended", 0}}, "Opción inválida"},
      {"option of 501 bytes", {{"prompt", "p"}, {"options", {"a", std::string(501, 'o')}}, {"recommended", 0}}, "Opción inválida"},
      {"index 2 of two", {{"prompt", "p"}, {"options", options}, {"recommended", 2}}, "Recomendación inválida"},
      {"index -1", {{"prompt", "p"}, {"options", options}, {"recommended", -1}}, "Recomendación inválida"},
      {"index 1.0", {{"prompt", "p"}, {"options", options}, {"recommended", 1.0}}, "Recomendación inválida"},
      {"index as text", {{"prompt", "p"}, {"options", options}, {"recommended", "1"}}, "Recomendación inválida"},
      {"no index", {{"prompt", "p"}, {"options", options}}, "Recomendación inválida"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.args), c.error) << c.name;

  // Surrounding spaces in the prompt and options survive, the unknown "x" is dropped, and the
  // objective comes from the second argument. dump() sorts the keys, which makes the exact text
  // comparable.
  auto record = question_tool_validate(json::parse(R"({"prompt":" ¿Cuál? ","options":[" uno ","dos"],"recommended":1,"x":2})"),
                                       "Elegir destino");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->dump(), R"({"authority":"NONE","objective":"Elegir destino","options":[" uno ","dos"],)"
                            R"("prompt":" ¿Cuál? ","recommended":1,"status":"WAITING_ANSWER"})");
}

// A null status or detail leaves the key out altogether, so the plan sees a missing field and not
// a null one.
json step(std::string content, json status = nullptr, json detail = nullptr) {
  json item = {{"content", std::move(content)}};
  if (!status.is_null()) item["status"] = std::move(status);
  if (!detail.is_null()) item["detail"] = std::move(detail);
  return item;
}

// Items must already have a status: operator[] on a const json does not create a missing key.
std::vector<std::string> states(const json& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan) out.push_back(item["status"]);
  return out;
}

// One bad step refuses the whole list, including a step whose content looks like a credential.
TEST(PlanItems, ListsOfOneToTwelveStepsWithContent) {
  EXPECT_FALSE(vertex_plan_items_from_args(json()).has_value());
  EXPECT_FALSE(vertex_plan_items_from_args(json::array()).has_value());
  EXPECT_FALSE(vertex_plan_items_from_args(json::object()).has_value());
  json twelve = json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(step("paso " + std::to_string(i)));
  EXPECT_TRUE(vertex_plan_items_from_args(twelve).has_value());
  twelve.push_back(step("uno más"));
  EXPECT_FALSE(vertex_plan_items_from_args(twelve).has_value());
  for (const json& bad : {json::array({step("ok"), step("  \n")}), json::array({step("ok"), json{{"content", 3}}}),
                          json::array({"texto"}), json::array({step("usa la api_key=abc")}),
                          json::array({step("pega el refresh_token")})}) {
    EXPECT_FALSE(vertex_plan_items_from_args(bad).has_value()) << bad;
  }
}

TEST(PlanItems, ContentDetailAndStates) {
  // The content has 121 characters and is cut to 120, the detail 281 and is cut to 280. The last
  // character kept takes two bytes, so a cut by bytes would split it.
  const std::string long_content = std::string(119, 'c') + "éx";
  const std::string long_detail = std::string(279, 'd') + "ñy";
  auto plan = vertex_plan_items_from_args(json::array({
      step("  Revisar informe  ", "completed", "  con detalle  "),
      step(long_content, "in_progress", long_detail),
      step("tercero", "in_progress", 42),
      step("cuarto", "blocked", nullptr),
  }));
  ASSERT_TRUE(plan.has_value());
  // Content is trimmed, but the detail keeps its spaces.
  EXPECT_EQ((*plan)[0], json::parse(R"({"content":"Revisar informe","detail":"  con detalle  ","status":"completed"})"));
  EXPECT_EQ((*plan)[1]["content"], std::string(119, 'c') + "é");
  EXPECT_EQ((*plan)[1]["detail"], std::string(279, 'd') + "ñ");
  // A detail that is not text becomes an empty string instead of refusing the step.
  EXPECT_EQ((*plan)[2]["detail"], "");
  // The first step in progress keeps its state; the second one and the unknown "blocked" fall back
  // to pending.
  EXPECT_EQ(states(*plan), (std::vector<std::string>{"completed", "in_progress", "pending", "pending"}));

  // With no step in progress the first pending one is promoted, here "b" although it came without
  // a status.
  EXPECT_EQ(states(*vertex_plan_items_from_args(json::array({step("a", "completed"), step("b"), step("c", "pending")}))),
            (std::vector<std::string>{"completed", "in_progress", "pending"}));
  // "blocked" becomes pending first and is then promoted, even though a later step is already
  // completed.
  EXPECT_EQ(states(*vertex_plan_items_from_args(json::array({step("a", "blocked"), step("b", "completed")}))),
            (std::vector<std::string>{"in_progress", "completed"}));
  // A fully completed plan has nothing to promote and stays as it is.
  EXPECT_EQ(states(*vertex_plan_items_from_args(json::array({step("a", "completed"), step("b", "completed")}))),
            (std::vector<std::string>{"completed", "completed"}));
  // Operation counters the model sends are not taken.
  json with_ops = step("a");
  with_ops["ops"] = json::array({1});
  with_ops["ops_total"] = 9;
  EXPECT_FALSE((*vertex_plan_items_from_args(json::array({with_ops})))[0].contains("ops"));
}

// Unlike in the content, a credential in the detail costs only the detail; the step and the list
// are kept.
TEST(PlanItems, ASecretLookingDetailIsLeftEmpty) {
  auto plan = vertex_plan_items_from_args(json::array({step("Configurar", "pending", "usa client_secret=xyz")}));
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ((*plan)[0]["detail"], "");
}

// The next plan is changed in place: "A" receives its counters, "B" has no counterpart and gains
// nothing, and "C" is not brought back.
TEST(PlanItems, CountersFollowTheFirstEqualContent) {
  const json current = json::parse(R"([{"content":"A","ops":[{"id":1}],"ops_total":3},{"content":"C"}])");
  json next = json::parse(R"([{"content":"A"},{"content":"B"}])");
  plan_carry_operation_counts(current, next);
  EXPECT_EQ(next, json::parse(R"([{"content":"A","ops":[{"id":1}],"ops_total":3},{"content":"B"}])"));

  // The search stops at the first equal content. That entry has no counters, so those of the
  // second "A" are not used.
  const json first_without = json::parse(R"([{"content":"A"},{"content":"A","ops":[1],"ops_total":1}])");
  next = json::parse(R"([{"content":"A"}])");
  plan_carry_operation_counts(first_without, next);
  EXPECT_FALSE(next[0].contains("ops"));

  const json no_total = json::parse(R"([{"content":"A","ops":[]}])");
  next = json::parse(R"([{"content":"A"}])");
  plan_carry_operation_counts(no_total, next);
  EXPECT_TRUE(next[0]["ops_total"].is_null());

  // As JSON numbers 1.0 and 1 compare equal, yet nothing is carried: only text contents are
  // matched.
  const json numeric = json::parse(R"([{"content":1.0,"ops":[1]}])");
  next = json::parse(R"([{"content":1}])");
  plan_carry_operation_counts(numeric, next);
  EXPECT_FALSE(next[0].contains("ops"));
}

// Index 2 is one past the end of the two items and is ignored; the list does not grow.
TEST(PlanItems, DetailsAreSetWithinTheList) {
  json items = json::parse(R"([{"content":"a","detail":""},{"content":"b","detail":""}])");
  json_set_detail_field(items, 1, "leyendo fuentes");
  json_set_detail_field(items, 2, "fuera");
  EXPECT_EQ(items, json::parse(R"([{"content":"a","detail":""},{"content":"b","detail":"leyendo fuentes"}])"));
}

}  // namespace
}  // namespace kavro::vertex
