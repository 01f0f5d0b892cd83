// The question that ends a turn waiting for the user, and the visible plan the model publishes
// and advances: refusals change nothing and send nothing; every accepted change is sent once.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/engine_tools/plan_updates.hpp"
#include "vertex/engine_tools/tool_steps_fixture.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Each "é" takes two bytes in UTF-8, so the text has count characters but twice as many bytes: 251
// letters make 502 bytes. Tests that use it near a length limit therefore exercise text where
// characters and bytes differ.
std::string accented_letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "é";
  return text;
}

TEST_F(ToolStepsTest, QuestionRefusalsAnswerTheModelAndKeepTheTurnGoing) {
  const json two = json::array({"Sí", "No"});
  // Each row breaks a single rule, so the expected error names the check that caught it. The pairs
  // sit at the edges: 2'001 letters are too long, while 2'000 spaces fit but are blank; one option
  // is too few and four are too many; with two options the recommended index must be a whole
  // number, 0 or 1, so 2, -1, 1.5 and a missing value fail alike.
  const std::vector<std::pair<json, std::string>> cases = {
      {nullptr, "Pregunta inválida"},
      {json{{"prompt", std::string(2'001, 'a')}, {"options", two}, {"recommended", 0}}, "Pregunta inválida"},
      {json{{"prompt", std::string(2'000, ' ')}, {"options", two}, {"recommended", 0}}, "Pregunta inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", {"Sí"}}, {"recommended", 0}}, "Se requieren dos o tres opciones"},
      {json{{"prompt", "¿Cuál?"}, {"options", {"a", "b", "c", "d"}}, {"recommended", 0}},
       "Se requieren dos o tres opciones"},
      {json{{"prompt", "¿Cuál?"}, {"options", {"a", " ", "c"}}, {"recommended", 0}}, "Opción inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", {"a", accented_letters(251)}}, {"recommended", 0}}, "Opción inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", two}, {"recommended", 2}}, "Recomendación inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", two}, {"recommended", -1}}, "Recomendación inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", two}, {"recommended", 1.5}}, "Recomendación inválida"},
      {json{{"prompt", "¿Cuál?"}, {"options", two}}, "Recomendación inválida"},
  };
  for (const auto& [args, error] : cases) {
    // A refusal leaves turn_result empty, which lets the turn go on; the error goes back in
    // refusal_message for the model to read. The recording channel is shared by all rows, so the
    // single check after the loop covers every one of them.
    auto step = context();
    const auto outcome = run_question_tool(step, args);
    EXPECT_FALSE(outcome.turn_result.has_value()) << args.dump();
    // The refusal is a complete conversation message: role "user" with one functionResponse part
    // that carries the tool's name, the error and the NOT_DISPATCHED status.
    const json expected = {
        {"parts",
         {{{"functionResponse",
            {{"name", "kavro_question"}, {"response", {{"error", error}, {"status", "NOT_DISPATCHED"}}}}}}}},
        {"role", "user"}};
    EXPECT_EQ(outcome.refusal_message, expected) << args.dump();
  }
  EXPECT_TRUE(events_.messages().empty());
}

TEST_F(ToolStepsTest, ValidQuestionEndsTheTurnWaitingForTheAnswer) {
  // Accepted values at the edge: three options, one of them with 250 letters, where 251 are
  // refused above. The two leading spaces of the prompt must come back untouched, so blankness is
  // checked without trimming what is stored. The recommended index counts from zero, so 1 means
  // "PDF".
  const json args = {
      {"prompt", "  ¿Qué formato prefieres?"}, {"options", {"Markdown", "PDF", accented_letters(250)}}, {"recommended", 1}};
  auto step = context();
  const auto outcome = run_question_tool(step, args);
  ASSERT_TRUE(outcome.turn_result.has_value());
  // The result mixes the arguments with the context's state: objective is the user's message, the
  // two token counts and automatic_compaction come from the fixture's context, and usage is taken
  // from round_result. A new field in the result breaks this comparison, because the whole object
  // is compared.
  const json expected = {{"automatic_compaction", nullptr},
                         {"content", "  ¿Qué formato prefieres?"},
                         {"official_context_tokens", 1'234},
                         {"operations", json::array()},
                         {"question",
                          {{"authority", "NONE"},
                           {"objective", user_message_},
                           {"options", {"Markdown", "PDF", accented_letters(250)}},
                           {"prompt", "  ¿Qué formato prefieres?"},
                           {"recommended", 1},
                           {"status", "WAITING_ANSWER"}}},
                         {"role", "assistant"},
                         {"turn_total_tokens", 5'678},
                         {"usage", {{"totalTokenCount", 42}}},
                         {"verification", "PENDING_USER_INPUT"}};
  EXPECT_EQ(*outcome.turn_result, expected);
  // The question travels only in the turn result; the tool itself sends nothing on the event
  // channel.
  EXPECT_TRUE(events_.messages().empty());
}

// One answer serves every kind of bad plan, so the tests can't tell from it which rule failed.
// Unlike the question's refusal it is a bare object, without the functionResponse wrapping.
const json kRefusedPlan = {{"error", "Plan inválido: de 1 a 12 pasos con content"}, {"status", "NOT_DISPATCHED"}};

// Builds a step in the stored form, where detail is present even when empty. Plans compared with
// it must have been normalised to these three fields.
json item(const std::string& content, const std::string& status) {
  return json{{"content", content}, {"detail", ""}, {"status", status}};
}

TEST_F(ToolStepsTest, RefusedPlansLeaveThePlanAndSendNothing) {
  const json current = json::array({item("Leer", "in_progress")});
  set_plan(current);
  // Thirteen steps are one over the limit of twelve; each is valid alone, so only the number can
  // cause the refusal.
  json thirteen = json::array();
  for (int i = 0; i < 13; ++i) thirteen.push_back(json{{"content", "paso"}});
  // Only a boolean true advances the plan: "true" and 1 are treated as no advance, and then the
  // missing or empty items refuse the call. In the last two rows one good step doesn't save the
  // plan; a step without content, or one whose content looks like a key assignment, refuses all of
  // it.
  const std::vector<json> cases = {
      nullptr,
      json{{"advance", "true"}},
      json{{"advance", 1}, {"items", json::array()}},
      json{{"items", thirteen}},
      json{{"items", {{{"content", "   "}}}}},
      json{{"items", {{{"content", "Bien"}}, {{"detail", "sin content"}}}}},
      json{{"items", {{{"content", "Usar api_key=abc123"}}, {{"content", "Bien"}}}}},
  };
  for (const auto& args : cases) {
    auto step = context();
    const auto answer = run_plan_tool(step, args);
    ASSERT_TRUE(answer.has_value()) << args.dump();
    EXPECT_EQ(*answer, kRefusedPlan) << args.dump();
  }
  // Checked once after all the rows, so a change made by any of them would show here.
  EXPECT_EQ(plan(), current);
  EXPECT_TRUE(events_.messages().empty());
}

TEST_F(ToolStepsTest, AcceptedPlansAreNormalisedAndSentOnce) {
  struct Case {
    json items;
    json plan;
  };
  // The first row keeps only the first step in progress and turns the second one back to pending.
  // In the second no step is in progress, so the first unfinished one, b, is started; "Completed"
  // with a capital is not a known status and ends as pending. In the third, content is trimmed and
  // then cut to 120 characters, while detail keeps its two spaces and is cut to 280 (2 + 278);
  // "blocked" is unknown, and as the only unfinished step it is started.
  const std::vector<Case> cases = {
      {json{{{"content", "a"}, {"status", "in_progress"}},
            {{"content", "b"}, {"status", "in_progress"}},
            {{"content", "c"}, {"status", "pending"}}},
       json{item("a", "in_progress"), item("b", "pending"), item("c", "pending")}},
      {json{{{"content", "a"}, {"status", "completed"}},
            {{"content", "b"}},
            {{"content", "c"}, {"status", "Completed"}}},
       json{item("a", "completed"), item("b", "in_progress"), item("c", "pending")}},
      {json{{{"content", "  " + accented_letters(200) + "  "}, {"detail", "  " + accented_letters(300)}, {"status", "blocked"}}},
       json{{{"content", accented_letters(120)}, {"detail", "  " + accented_letters(278)}, {"status", "in_progress"}}}},
  };
  for (const auto& c : cases) {
    auto step = context();
    const auto answer = run_plan_tool(step, json{{"items", c.items}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (json{{"plan", c.plan}, {"status", "PLAN_UPDATED"}}));
    EXPECT_EQ(plan(), c.plan);
  }
  const auto sent = events_.messages();
  // The sizes must match before the loop indexes sent; one message per case also shows that no
  // plan was sent twice.
  ASSERT_EQ(sent.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sent[i], (json{{"plan", cases[i].plan}}));
}

TEST_F(ToolStepsTest, AdvanceIgnoresItemsAndStopsAtTheEnd) {
  set_plan(json{item("a", "completed"), item("b", "in_progress"), item("c", "pending")});
  auto step = context();
  // Advancing completes b, the step in progress, and starts c, the next one. The items given
  // alongside are valid on their own, so a replacement would leave "otro" in the plan.
  auto answer = run_plan_tool(step, json{{"advance", true}, {"items", {{{"content", "otro"}}}}});
  const json advanced = {item("a", "completed"), item("b", "completed"), item("c", "in_progress")};
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (json{{"plan", advanced}, {"status", "PLAN_UPDATED"}}));

  // The second call completes c and has no later step to start, so the plan ends with nothing in
  // progress.
  const json finished = {item("a", "completed"), item("b", "completed"), item("c", "completed")};
  EXPECT_EQ(run_plan_tool(step, json{{"advance", true}}).value()["plan"], finished);
  // Nothing is left to advance: the plan stays as it is and is still answered and sent.
  EXPECT_EQ(run_plan_tool(step, json{{"advance", true}}).value(),
            (json{{"plan", finished}, {"status", "PLAN_UPDATED"}}));
  // Three calls, three messages: the one that changed nothing counts too.
  EXPECT_EQ(events_.messages().size(), 3u);
}

TEST_F(ToolStepsTest, ReplacedPlanKeepsTheOperationCountsOfEqualSteps) {
  // The step gets its operation record by hand, so the test depends only on how a replacement
  // carries it over.
  json counted = item("Leer notas", "in_progress");
  counted["ops"] = json::array({json{{"status", "completed"}, {"text", "Leer notes.txt"}}});
  counted["ops_total"] = 1;
  set_plan(json{counted, item("Escribir", "pending")});
  auto step = context();
  // "Leer notas" moves from place 0 to place 1, so its counts can only follow by content, not by
  // position. It comes without a status and is started as the first unfinished step.
  const auto answer = run_plan_tool(step, json{{"items",
                                                {{{"content", "Preparar"}, {"status", "completed"}},
                                                 {{"content", "Leer notas"}},
                                                 {{"content", "Escribir"}}}}});
  ASSERT_TRUE(answer.has_value());
  const json replaced = plan();
  EXPECT_EQ(replaced[1]["ops"], counted["ops"]);
  EXPECT_EQ(replaced[1]["ops_total"], 1);
  EXPECT_EQ(replaced[1]["status"], "in_progress");
  // "Preparar" is new and "Escribir" had no counts before, so neither gains an ops field.
  EXPECT_FALSE(replaced[0].contains("ops"));
  EXPECT_FALSE(replaced[2].contains("ops"));
}

TEST_F(ToolStepsTest, PoisonedPlanEndsTheTurnOnlyForThePlanTool) {
  set_plan(json{item("a", "in_progress")});
  try {
    // The guard must still be held when the exception leaves the block: its destruction during
    // unwinding is what poisons the plan state. The catch only keeps the test running.
    auto held = plan_state_.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  auto step = context();
  // With a healthy state this call would succeed, since a step is in progress. The poisoned one
  // gives the error side of the result, which differs from a refused plan: that is a normal value
  // answered to the model.
  const auto answer = run_plan_tool(step, json{{"advance", true}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Plan ocupado");
  // Counting an operation on a poisoned plan is skipped silently.
  plan_state_count_operation(plan_state_, channel_, json{{"text", "x"}});
  EXPECT_TRUE(events_.messages().empty());
}

TEST_F(ToolStepsTest, CountedOperationsKeepTheLastSixAndAreSentEachTime) {
  set_plan(json{item("a", "completed"), item("b", "in_progress")});
  // Seven operations pass the limit of six by one: the list drops n = 1 and keeps 2 to 7 in order,
  // while ops_total still counts all seven. Only the step in progress receives them.
  for (int i = 1; i <= 7; ++i) plan_state_count_operation(plan_state_, channel_, json{{"n", i}});
  const json counted = plan();
  EXPECT_EQ(counted[1]["ops_total"], 7);
  json kept = json::array();
  for (int i = 2; i <= 7; ++i) kept.push_back(json{{"n", i}});
  EXPECT_EQ(counted[1]["ops"], kept);
  EXPECT_FALSE(counted[0].contains("ops"));
  const auto sent = events_.messages();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent.back(), (json{{"plan", counted}}));

  // With no step in progress nothing is counted and nothing is sent.
  set_plan(json{item("a", "completed")});
  plan_state_count_operation(plan_state_, channel_, json{{"n", 8}});
  EXPECT_EQ(plan(), (json{item("a", "completed")}));
  EXPECT_EQ(events_.messages().size(), 7u);
}

}  // namespace
}  // namespace kavro::vertex
