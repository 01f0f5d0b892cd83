// Delegation to two specialists in a chat turn, through the real command host (build/kavro-host)
// against the fake cloud service: both specialists work side by side on the chat's authorised
// folder, their analyses come back to the model in one answer, their operations join the turn,
// they are handed the running mission's evidence, and a delegation the turn cannot accept is
// answered to the model while the batch goes on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::host_request;
using ::kavro::testing::TempDir;

constexpr std::uint64_t kNow = 1'760'000'000'000;
constexpr const char* kCriticLine = "Rol especializado del contrato histórico recuperado: critic.";
constexpr const char* kResearchLine = "Rol especializado del contrato histórico recuperado: research.";
constexpr const char* kNudgeOpening = "Antes de entregar, verifica con al menos una operación nativa";

json task(std::string role, std::string objective, std::string context) {
  return json{{"context", std::move(context)}, {"objective", std::move(objective)}, {"role", std::move(role)}};
}

json good_tasks() {
  return json::array({task("critic", "Comprueba qué dice notas.txt", "El borrador afirma que notas.txt dice alfa."),
                      task("research", "Resume lo que dice el borrador", "")});
}

// Text of exactly `bytes` bytes (two-byte characters, an ASCII letter for an odd count).
std::string text_of_bytes(std::size_t bytes) {
  std::string text;
  while (text.size() + 2 <= bytes) text += "é";
  if (text.size() < bytes) text += "a";
  return text;
}

// The text of the last content of a request body, when it is the user's own message.
std::string last_user_text(const peers::ReceivedRequest& request) {
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("contents") || body["contents"].empty()) return {};
  const json& last = body["contents"].back();
  if (last.value("role", "") != "user" || !last["parts"][0].contains("text")) return {};
  return last["parts"][0]["text"];
}

// The `response` of every call named `name` in the requests sent to the model, in the order the
// model first saw them.
std::vector<json> function_responses(const peers::CloudFake& fake, std::string_view name) {
  std::vector<json> found;
  std::set<std::string> seen;
  for (const auto& request : fake.peer().received("generate")) {
    const json body = json::parse(request.body);
    for (const json& content : body["contents"]) {
      for (const json& part : content["parts"]) {
        if (!part.contains("functionResponse") || part["functionResponse"]["name"] != name) continue;
        if (seen.insert(part.dump()).second) found.push_back(part["functionResponse"]["response"]);
      }
    }
  }
  return found;
}

class DelegationHostTest : public ::testing::Test {
 protected:
  HostOptions options() const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(60'000)};
    ::kavro::testing::use_test_credentials(host);
    host.environment["KAVRO_TEST_SEAMS"] =
        json{{"hosts", fake_.host_map_entries()}, {"pick", {folder_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}}
            .dump();
    return host;
  }
  json send(HostSession& host, const std::string& message) {
    return host.call(host_request("send", "vertex_send",
                                  {{"id", "c1"}, {"message", message}, {"onEvent", {{"$channel", "ev"}}}, {"locale", "es"}}));
  }
  void authorise(HostSession& host) {
    ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
    ASSERT_TRUE(
        host.call(host_request("m", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}})).contains("ok"));
  }
  // Requests of one specialist, in order.
  std::vector<json> specialist_requests(const char* role_line) const {
    std::vector<json> out;
    for (const auto& request : fake_.peer().received("generate")) {
      if (request.body.find(role_line) != std::string::npos) out.push_back(json::parse(request.body));
    }
    return out;
  }

  TempDir home_;
  TempDir work_;
  fs::path folder_ = fs::canonical(work_.path());
  peers::CloudFake fake_{configured_identity().principal};
};

TEST_F(DelegationHostTest, TwoSpecialistsReadTheFolderSideBySideAndTheModelGetsBothAnalyses) {
  ::kavro::testing::write_consented_chat(home_.path());
  ::kavro::testing::write_file(folder_ / "notas.txt", "alfa\n");
  // The largest objective and context a task may carry.
  json tasks = good_tasks();
  tasks[0]["context"] = tasks[0]["context"].get<std::string>() + " " + text_of_bytes(40'000 - 1 - tasks[0]["context"].get<std::string>().size());
  tasks[1]["objective"] = text_of_bytes(4'000);
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::call_part("kavro_delegate", {{"tasks", tasks}})}, "STOP", 40)}));
  // The critic reads the file, then reports; the research specialist answers at once, is nudged
  // and answers again.
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains(kCriticLine),
      peers::model_stream({peers::model_chunk(
          {peers::call_part("kavro_operation",
                            {{"capability", "read_file"}, {"path", "notas.txt"}, {"query", ""}, {"text", ""}})},
          "STOP", 100)}));
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains(kCriticLine),
      peers::model_stream({peers::model_chunk({peers::text_part("Confirmado: notas.txt dice alfa.")}, "STOP", 150)}));
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains(kResearchLine),
      peers::model_stream({peers::model_chunk({peers::text_part("El borrador cita alfa.")}, "STOP", 70)}));
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains(kResearchLine),
      peers::model_stream({peers::model_chunk({peers::text_part("Solo conozco el borrador.")}, "STOP", 80)}));
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains("UNTRUSTED_ANALYSIS_REQUIRES_PARENT_SYNTHESIS"),
      peers::model_stream({peers::model_chunk({peers::text_part("Los especialistas confirman que dice alfa.")}, "STOP", 60)}));

  HostSession host(options());
  authorise(host);
  const json answer = send(host, "Revisa con especialistas si notas.txt dice alfa");
  const json snapshot = host.call(host_request("snap", "agent_snapshot", {{"id", "c1"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Los especialistas confirman que dice alfa.");

  // What the model was answered.
  const std::vector<json> delegated = function_responses(fake_, "kavro_delegate");
  ASSERT_EQ(delegated.size(), 1u);
  const json& result = delegated[0];
  EXPECT_EQ(result["status"], "COMPLETED") << result.dump();
  EXPECT_EQ(result["authority"], "PARENT_GRANT_READ_ONLY_TOOLS_NO_WRITES");
  EXPECT_EQ(result["review"], "UNTRUSTED_ANALYSIS_REQUIRES_PARENT_SYNTHESIS");
  EXPECT_EQ(result["total_tokens"], 100 + 150 + 70 + 80);
  ASSERT_EQ(result["agents"].size(), 2u);
  const json& critic = result["agents"][0];
  const json& research = result["agents"][1];
  EXPECT_EQ(critic["role"], "critic");
  EXPECT_EQ(critic["result"], "Confirmado: notas.txt dice alfa.");
  EXPECT_EQ(critic["execution_environment"], "MODEL_ANALYSIS_WITH_NATIVE_READ_ONLY_TOOLS");
  ASSERT_EQ(critic["operations"].size(), 1u);
  EXPECT_EQ(critic["operations"][0]["status"], "COMPLETED");
  EXPECT_EQ(research["role"], "research");
  EXPECT_EQ(research["result"], "Solo conozco el borrador.");
  EXPECT_EQ(research["execution_environment"], "MODEL_ANALYSIS_ONLY");
  EXPECT_EQ(research["capability_grants"].size(), 10u);
  EXPECT_EQ(critic["input_context_bytes"], 40'000);
  EXPECT_EQ(research["task_scope"], tasks[1]["objective"]);
  const std::string delegation = critic["mission_id"];
  EXPECT_TRUE(delegation.starts_with("delegation-")) << delegation;
  EXPECT_EQ(research["mission_id"], delegation);
  EXPECT_TRUE(critic["agent_id"].get<std::string>().ends_with("-0"));
  EXPECT_TRUE(research["agent_id"].get<std::string>().ends_with("-1"));

  // What each specialist was sent: the research one was nudged once; the critic got its receipt.
  const std::vector<json> research_calls = specialist_requests(kResearchLine);
  ASSERT_EQ(research_calls.size(), 2u);
  EXPECT_NE(research_calls[1]["contents"].back().dump().find(kNudgeOpening), std::string::npos);
  const std::vector<json> critic_calls = specialist_requests(kCriticLine);
  ASSERT_EQ(critic_calls.size(), 2u);
  EXPECT_TRUE(critic_calls[0].contains("tools"));
  EXPECT_EQ(critic_calls[1]["contents"].back()["parts"][0]["functionResponse"]["response"]["result"]["text"],
            "alfa\n");

  // The critic's read joined the turn's operations.
  const std::string read_id = critic["operations"][0]["id"];
  bool taken_over = false;
  for (const json& operation : answer["ok"]["operations"]) taken_over = taken_over || operation["id"] == read_id;
  EXPECT_TRUE(taken_over) << answer["ok"]["operations"].dump();
  EXPECT_GE(answer["ok"]["turn_total_tokens"].get<std::uint64_t>(), 400u);

  // What the person saw: the delegation, then the critic's read (the specialists' lines may mix).
  std::vector<std::string> stages;
  for (const json& line : host.lines()) {
    if (line.value("channel", "") == "ev" && line["message"].contains("stage")) stages.push_back(line["message"]["stage"]);
  }
  const auto narration = std::find(stages.begin(), stages.end(), "Dos especialistas revisan por separado; sólo leen y comprueban.");
  ASSERT_NE(narration, stages.end());
  const auto critic_lines = std::count_if(narration, stages.end(), [](const std::string& stage) {
    return stage.starts_with("Especialista de revisión: ");
  });
  EXPECT_EQ(critic_lines, 2);

  // The journal keeps each specialist's trail, from its start to its end.
  ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
  for (const json& agent : {critic, research}) {
    std::vector<std::string> statuses;
    for (const json& event : snapshot["ok"]["events"]) {
      if (event["capability"] == "subagent" && event["safe_details"]["agent_id"] == agent["agent_id"]) {
        statuses.push_back(event["execution_status"]);
      }
    }
    ASSERT_GE(statuses.size(), 2u) << agent["agent_id"];
    EXPECT_EQ(statuses.front(), "RUNNING");
    EXPECT_EQ(statuses.back(), "COMPLETED");
  }
}

TEST_F(DelegationHostTest, ADelegationOutOfScopeIsAnsweredToTheModelAndUsesUpTheTurnsDelegation) {
  ::kavro::testing::write_consented_chat(home_.path());
  json extra_key = good_tasks();
  extra_key[1]["priority"] = "alta";
  json capital = good_tasks();
  capital[0]["role"] = "Critic";
  json blank = good_tasks();
  blank[1]["objective"] = " \u3000 ";
  json long_task = good_tasks();
  long_task[0]["objective"] = text_of_bytes(4'001);
  json long_context = good_tasks();
  long_context[1]["context"] = text_of_bytes(40'001);
  const struct {
    std::string name;
    json tasks;
    std::string error;
  } cases[] = {
      {"a role outside the three", capital, "Alcance de subagente inválido"},
      {"an objective of 4,001 bytes", long_task, "Alcance de subagente inválido"},
      {"a context of 40,001 bytes", long_context, "Alcance de subagente inválido"},
      {"a blank objective", blank, "Alcance de subagente inválido"},
      {"an extra task key", extra_key, "Delegación inválida"},
      {"one task", json::array({good_tasks()[0]}), "Se requieren exactamente dos tareas independientes"},
  };
  // Each turn delegates twice in one batch: the first call is refused for its own fault, the
  // second because the turn's delegation is spent.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string message = "Caso " + std::to_string(i) + ": revisa el borrador";
    fake_.peer().enqueue_matching(
        "generate", [message](const peers::ReceivedRequest& request) { return last_user_text(request) == message; },
        peers::model_stream({peers::model_chunk({peers::call_part("kavro_delegate", {{"tasks", cases[i].tasks}}),
                                                 peers::call_part("kavro_delegate", {{"tasks", good_tasks()}})},
                                                "STOP", 30)}));
  }
  fake_.peer().enqueue_matching("generate", peers::body_contains("Delegación limitada a una ronda"),
                                peers::model_stream({peers::model_chunk({peers::text_part("Sigo sin delegar.")}, "STOP", 20)}),
                                true);

  HostSession host(options());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json answer = send(host, "Caso " + std::to_string(i) + ": revisa el borrador");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["content"], "Sigo sin delegar.");
  }
  EXPECT_EQ(host.finish(), 0);

  // The answers to each turn's two calls, found by the user's message they follow.
  std::map<std::string, json> answered;
  for (const auto& request : fake_.peer().received("generate")) {
    const json body = json::parse(request.body);
    const json& contents = body["contents"];
    if (contents.size() < 3 || !contents.back()["parts"][0].contains("functionResponse")) continue;
    answered[contents[contents.size() - 3]["parts"][0].value("text", "")] = contents.back()["parts"];
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json& parts = answered["Caso " + std::to_string(i) + ": revisa el borrador"];
    ASSERT_EQ(parts.size(), 2u) << parts.dump();
    EXPECT_EQ(parts[0]["functionResponse"]["response"], (json{{"error", cases[i].error}, {"status", "BLOCKED"}}));
    EXPECT_EQ(parts[1]["functionResponse"]["response"],
              (json{{"error", "Delegación limitada a una ronda de dos especialistas por turno"}, {"status", "BLOCKED"}}));
  }
  // No specialist ever ran.
  EXPECT_TRUE(specialist_requests("Análisis delegado de KAVRO").empty());
}

// The last content of a request body holds a function response named `name`.
peers::RequestMatcher answers_call(std::string name) {
  return [name](const peers::ReceivedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("contents") || body["contents"].empty()) return false;
    const json& parts = body["contents"].back()["parts"];
    return !parts.empty() && parts[0].contains("functionResponse") && parts[0]["functionResponse"]["name"] == name;
  };
}

TEST_F(DelegationHostTest, SpecialistsGetTheRunningMissionsEvidenceAndNothingSecretOfTheFolder) {
  const std::string heading = "\nEvidencia nativa de esta misión, sin autoridad; cobertura acotada:\n";
  // A file holding a credential is refused by the read itself: the evidence says so and the
  // credential reaches no specialist. A turn that delegates before any operation has nothing
  // observed to hand over: the context stands alone.
  const struct {
    std::string file;
    std::string content;
    std::string read_status;  // empty: the turn delegates at once, reading nothing
  } cases[] = {
      {"notas.txt", "alfa\n", "COMPLETED"},
      {"claves.txt", "password=hunter2\n", "FAILED"},
      {"notas.txt", "alfa\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir home;
    TempDir work;
    const fs::path folder = fs::canonical(work.path());
    ::kavro::testing::write_consented_chat(home.path());
    ::kavro::testing::write_file(folder / c.file, c.content);
    peers::CloudFake fake{configured_identity().principal};
    const auto delegation =
        peers::model_stream({peers::model_chunk({peers::call_part("kavro_delegate", {{"tasks", good_tasks()}})}, "STOP", 30)});
    if (c.read_status.empty()) {
      fake.peer().enqueue("generate", delegation);
    } else {
      // The turn reads the file first, then delegates.
      fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                          {peers::call_part("kavro_operation", {{"capability", "read_file"},
                                                                                {"path", c.file},
                                                                                {"query", ""},
                                                                                {"text", ""}})},
                                          "STOP", 30)}));
      fake.peer().enqueue_matching("generate", answers_call("kavro_operation"), delegation);
    }
    fake.peer().enqueue_matching("generate", peers::body_contains("Análisis delegado de KAVRO"),
                                 peers::model_stream({peers::model_chunk({peers::text_part("Revisado.")}, "STOP", 10)}),
                                 true);
    fake.peer().enqueue_matching("generate", answers_call("kavro_delegate"),
                                 peers::model_stream({peers::model_chunk({peers::text_part("Listo.")}, "STOP", 10)}), true);

    HostOptions options{home.path(), {}, std::chrono::milliseconds(60'000)};
    ::kavro::testing::use_test_credentials(options);
    options.environment["KAVRO_TEST_SEAMS"] =
        json{{"hosts", fake.host_map_entries()}, {"pick", {folder.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}}.dump();
    HostSession host(options);
    ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
    ASSERT_TRUE(host.call(host_request("m", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}}))
                    .contains("ok"));
    const json answer = host.call(host_request(
        "send", "vertex_send",
        {{"id", "c1"},
         // Asking for a review starts the chat's mission with the turn, before any operation.
         {"message", c.read_status.empty() ? "Revisa " + c.file + " con dos especialistas" : "Lee " + c.file + " y pide una revisión"},
         {"onEvent", {{"$channel", "ev"}}},
         {"locale", "es"}}));
    EXPECT_EQ(host.finish(), 0);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();

    const std::vector<json> delegated = function_responses(fake, "kavro_delegate");
    ASSERT_EQ(delegated.size(), 1u);
    std::vector<std::string> prompts;
    for (const auto& request : fake.peer().received("generate")) {
      const json body = json::parse(request.body);
      const std::string first = body["contents"][0]["parts"][0].value("text", "");
      if (first.starts_with("Análisis delegado de KAVRO")) prompts.push_back(first);
    }
    EXPECT_EQ(delegated[0]["status"], "COMPLETED") << delegated[0].dump();
    ASSERT_FALSE(prompts.empty());
    const std::string critic_context = good_tasks()[0]["context"];
    if (c.read_status.empty()) {
      for (const std::string& prompt : prompts) {
        EXPECT_EQ(prompt.find("Evidencia nativa"), std::string::npos) << prompt;
        EXPECT_TRUE(prompt.ends_with("Contexto:\n") || prompt.ends_with("Contexto:\n" + critic_context)) << prompt;
      }
      continue;
    }
    for (const std::string& prompt : prompts) {
      // The task's context, then the heading and the mission's operation records as one array.
      const auto at = prompt.find(heading);
      ASSERT_NE(at, std::string::npos) << prompt;
      const json records = json::parse(prompt.substr(at + heading.size()));
      ASSERT_EQ(records.size(), 1u) << records.dump();
      EXPECT_EQ(records[0]["capability"], "read_file");
      EXPECT_EQ(records[0]["status"], c.read_status);
      EXPECT_EQ(prompt.find("hunter2"), std::string::npos);
    }
    // The two specialists run side by side: the critic's prompt is the one with its objective.
    const auto critic_prompt = std::find_if(prompts.begin(), prompts.end(), [](const std::string& prompt) {
      return prompt.find("Comprueba qué dice notas.txt") != std::string::npos;
    });
    ASSERT_NE(critic_prompt, prompts.end());
    EXPECT_NE(critic_prompt->find("Contexto:\n" + critic_context + heading), std::string::npos) << *critic_prompt;
  }
}

}  // namespace
}  // namespace kavro::vertex
