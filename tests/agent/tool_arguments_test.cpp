// The mission, skill and delegation tool arguments: both read forms with their defaults and
// refusals, the nesting budget of a plan bound for the journal, and the turn engine's
// delegation rules.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/journal.hpp"
#include "agent/tool_arguments.hpp"
#include "records/json_value.hpp"
#include "support/nested_json.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

using kavro::testing::nested_json_arrays;

TEST(ToolArguments, RequestReadForms) {
  const Request empty{"x", {}, {}};
  for (const std::string_view text : {R"({"objective":"x","steps":[]})", R"(["x",[]])", R"(["x",[],[]])",
                                      R"({"controls":[],"objective":"x","steps":[]})"}) {
    auto request = mission_request_from_json_value(json::parse(text));
    ASSERT_TRUE(request.has_value()) << text << ": " << request.error();
    EXPECT_EQ(*request, empty) << text;
  }
  auto plan = mission_request_from_json_value(json::parse(
      R"({"objective":"Informe","steps":[{"id":"a","proposal":{"capability":"search","query":"q"}},)"
      R"(["b",["a"],["read_file","x.md"]]],"controls":[["b",["a","/ok",true]]]})"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->steps.size(), 2u);
  EXPECT_EQ(plan->steps[1].dependencies, std::vector<std::string>{"a"});
  EXPECT_EQ(plan->steps[1].status.text(), "CREATED");
  EXPECT_FALSE(plan->steps[1].operation.has_value());
  ASSERT_EQ(plan->controls.size(), 1u);
  EXPECT_EQ(plan->controls[0].condition, (Condition{"a", "/ok", json(true), false}));
  // Read from a kept value, the value stays as it was.
  const json kept = json::parse(R"(["x",[{"id":"a","proposal":["search"]}]])");
  const json copy = kept;
  EXPECT_TRUE(mission_request_from_json_value(kept).has_value());
  EXPECT_EQ(kept, copy);
}

TEST(ToolArguments, ReadRefusals) {
  const struct {
    const char* record;
    json value;
    std::string_view error;
  } cases[] = {
      {"Request", json::parse(R"({"objective":"x","steps":[],"controls":null})"),
       "invalid type: null, expected a sequence"},
      {"Request", json::parse(R"({"note":"y","objective":"x","steps":[]})"),
       "unknown field `note`, expected one of `objective`, `steps`, `controls`"},
      {"Request", json::parse(R"({"steps":[]})"), "missing field `objective`"},
      {"Request", json::parse(R"({"objective":"x"})"), "missing field `steps`"},
      {"Request", json::parse(R"({"objective":1,"steps":[]})"), "invalid type: integer `1`, expected a string"},
      {"Request", json::parse(R"(["x"])"), "invalid length 1, expected struct Request with 3 elements"},
      {"Request", json::parse(R"([])"), "invalid length 0, expected struct Request with 3 elements"},
      {"Request", json::parse(R"(["x",[],[],1])"), "invalid length 4, expected fewer elements in array"},
      {"Request", json::parse(R"(["x",[],null])"), "invalid type: null, expected a sequence"},
      {"Request", json(nullptr), "invalid type: null, expected struct Request"},
      {"Request", json::parse(R"({"objective":"x","steps":[{"id":"a","proposal":["search"],"controls":[]}]})"),
       "unknown field `controls`, expected one of `id`, `dependencies`, `proposal`, `operation`, `status`"},
      {"Request", json::parse(R"({"objective":"x","steps":[],"controls":[{"step":"a","retry":{"max_attempts":256}}]})"),
       "invalid value: integer `256`, expected u8"},
      {"SkillRequest", json::parse(R"({"skill":"project.verify.local.v1"})"), "missing field `args`"},
      {"SkillRequest", json::parse(R"({"skill":7,"args":{}})"), "invalid type: integer `7`, expected a string"},
      {"SkillRequest", json::parse(R"({"args":{},"extra":1,"skill":"s"})"),
       "unknown field `extra`, expected `skill` or `args`"},
      {"SkillRequest", json::parse(R"(["s"])"), "invalid length 1, expected struct SkillRequest with 2 elements"},
      {"SkillRequest", json::parse(R"(["s",{},1])"), "invalid length 3, expected fewer elements in array"},
      {"SkillRequest", json("s"), "invalid type: string \"s\", expected struct SkillRequest"},
      {"DelegateTask", json::parse(R"({"objective":"o","role":"research"})"), "missing field `context`"},
      {"DelegateTask", json::parse(R"({"context":"","objective":"o","role":"research","x":1})"),
       "unknown field `x`, expected one of `role`, `objective`, `context`"},
      {"DelegateTask", json::parse(R"(["research","o"])"),
       "invalid length 2, expected struct DelegateTask with 3 elements"},
      {"DelegateTask", json::parse(R"({"context":null,"objective":"o","role":"research"})"),
       "invalid type: null, expected a string"},
      {"DelegateTask", json(true), "invalid type: boolean `true`, expected struct DelegateTask"},
      {"DelegateRequest", json::parse("[]"), "invalid length 0, expected struct DelegateRequest with 1 element"},
      {"DelegateRequest", json::parse("[[],[]]"), "invalid length 2, expected fewer elements in array"},
      {"DelegateRequest", json::object(), "missing field `tasks`"},
      {"DelegateRequest", json::parse(R"({"tasks":null})"), "invalid type: null, expected a sequence"},
      {"DelegateRequest", json::parse(R"({"jobs":[],"tasks":[]})"), "unknown field `jobs`, expected `tasks`"},
      {"DelegateRequest", json::parse(R"({"tasks":[["research","o"]]})"),
       "invalid length 2, expected struct DelegateTask with 3 elements"},
      {"DelegateRequest", json(1.5), "invalid type: floating point `1.5`, expected struct DelegateRequest"},
  };
  for (const auto& c : cases) {
    const std::string_view record = c.record;
    std::string error;
    if (record == "Request") error = mission_request_from_json_value(json(c.value)).error();
    if (record == "SkillRequest") error = skill_request_from_json_value(json(c.value)).error();
    if (record == "DelegateTask") error = delegate_task_from_json_value(json(c.value)).error();
    if (record == "DelegateRequest") error = delegate_request_from_json_value(json(c.value)).error();
    EXPECT_EQ(error, c.error) << record << " " << c.value.dump();
  }
}

TEST(ToolArguments, SkillAndDelegateReadForms) {
  auto skill = skill_request_from_json_value(json::parse(R"({"skill":"project.verify.local.v1","args":null})"));
  ASSERT_TRUE(skill.has_value()) << skill.error();
  EXPECT_TRUE(skill->args.is_null());
  auto in_array = skill_request_from_json_value(json::parse(R"(["project.review.local.v1",{"path":"src","x":[1]}])"));
  ASSERT_TRUE(in_array.has_value()) << in_array.error();
  EXPECT_EQ(*in_array->args, json::parse(R"({"path":"src","x":[1]})"));

  auto delegation = delegate_request_from_json_value(
      json::parse(R"({"tasks":[["research","Buscar","ctx"],{"role":"Research","objective":"o","context":""}]})"));
  ASSERT_TRUE(delegation.has_value()) << delegation.error();
  EXPECT_EQ(delegation->tasks[0], (DelegateTask{"research", "Buscar", "ctx"}));
  EXPECT_EQ(delegation->tasks[1].role, "Research");
  EXPECT_EQ(delegate_request_from_json_value(json::parse(R"({"tasks":[]})")).value().tasks.size(), 0u);
  EXPECT_EQ(delegate_request_from_json_value(json::parse(R"([[]])")).value().tasks.size(), 0u);
}

TEST(ToolArguments, APlanWhoseConditionCouldNotBeStoredIsRefused) {
  // A plan becomes a mission in the journal, where a condition's `equals` has room for 121 levels.
  json plan = json::parse(
      R"({"objective":"x","steps":[{"id":"a","proposal":["search"]},{"id":"b","dependencies":["a"],)"
      R"("proposal":["search"]}],"controls":[{"step":"b","condition":{"source":"a","pointer":""}}]})");
  plan["controls"][0]["condition"]["equals"] = nested_json_arrays(121);
  auto request = mission_request_from_json_value(plan);
  ASSERT_TRUE(request.has_value()) << request.error();

  Journal journal;
  Mission mission;
  mission.id = "mission-1-0";
  mission.conversation = "chat-1";
  mission.objective = request->objective;
  mission.status = records::MissionStatus::READY;
  mission.steps = request->steps;
  mission.controls = request->controls;
  journal.missions.push_back(mission);
  auto text = journal_save_text(journal);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(journal_read_json(*text).value(), journal);

  plan["controls"][0]["condition"]["equals"] = nested_json_arrays(122);
  EXPECT_EQ(mission_request_from_json_value(std::move(plan)).error(), "recursion limit exceeded");
}

TEST(ToolArguments, DelegationRules) {
  const DelegateTask good{"research", "Buscar fuentes", "contexto"};
  const auto with = [&](DelegateTask second) { return DelegateRequest{{good, std::move(second)}}; };
  const auto check = [](const DelegateRequest& request) {
    auto checked = delegate_request_check(request);
    return checked ? std::string("ok") : checked.error();
  };
  const std::string scope = "Alcance de subagente inválido";
  EXPECT_EQ(check(with({"developer", "o", ""})), "ok");
  EXPECT_EQ(check(with({"critic", std::string(4'000, 'o'), std::string(40'000, 'c')})), "ok");
  EXPECT_EQ(check(DelegateRequest{}), "Se requieren exactamente dos tareas independientes");
  EXPECT_EQ(check(DelegateRequest{{good}}), "Se requieren exactamente dos tareas independientes");
  EXPECT_EQ(check(DelegateRequest{{good, good, good}}), "Se requieren exactamente dos tareas independientes");
  // The count is checked before the tasks.
  EXPECT_EQ(check(DelegateRequest{{DelegateTask{"x", "", ""}}}), "Se requieren exactamente dos tareas independientes");
  const DelegateTask refused[] = {
      {"Research", "o", ""},
      {"", "o", ""},
      {"critic", "", ""},
      {"critic", " \t\n\u3000\u00a0", ""},
      {"critic", std::string(4'001, 'o'), ""},
      {"critic", "o", std::string(40'001, 'c')},
      {"critic", "o", "clave sk-ant-123"},  // basic detector only
      {"critic", "o", "client_secret=1"},            // extended detector only
      {"critic", "el client_secret", ""},
  };
  for (const auto& task : refused) {
    EXPECT_EQ(check(with(task)), scope) << task.role << "|" << task.objective.substr(0, 20) << "|" << task.context.substr(0, 30);
    EXPECT_EQ(check(DelegateRequest{{task, good}}), scope);
  }
  // The objective is screened by the extended detector alone.
  EXPECT_EQ(check(with({"critic", "clave sk-ant-123", ""})), "ok");

  EXPECT_EQ(records::json_value_to_string(tool_blocked_result(kPlanInvalid)).value(),
            R"({"error":"Plan inválido","status":"BLOCKED"})");
}

}  // namespace
}  // namespace kavro::agent
