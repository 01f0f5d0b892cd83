// Turns whose calls reach the real tool steps and the real agent runtime: the plan, operations
// approved by the chat's grant or left waiting for the person, and questions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

using ToolLoopTest = TurnFixture;

const json kPlanItems = json::array({json{{"content", "Listar archivos"}, {"status", "in_progress"}},
                                     json{{"content", "Resumir"}, {"status", "pending"}}});

TEST_F(ToolLoopTest, PlanAndOperationAreAnsweredInOrderAndTheTurnEndsWithTheirEvidence) {
  grant(agent::Mode::Automatic);
  user_says("Lista los archivos del proyecto y resume");
  answer(model_turn({text_part("Empiezo por listar."), call_part("kavro_plan", {{"items", kPlanItems}}),
                     call_part("kavro_operation", {{"capability", "list_files"}, {"path", ""}})},
                    "STOP", usage_of(120)));
  answer(model_turn({text_part("Hay un archivo: notas.txt.")}, "STOP", usage_of(80)));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;

  const auto bodies = generate_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const json& contents = bodies[1]["contents"];
  const json& model = contents[contents.size() - 2];
  EXPECT_EQ(model["role"], "model");
  ASSERT_EQ(model["parts"].size(), 3u);
  EXPECT_EQ(model["parts"][1]["functionCall"]["name"], "kavro_plan");
  EXPECT_EQ(model["parts"][2]["functionCall"]["name"], "kavro_operation");
  const json& responses = contents.back();
  EXPECT_EQ(responses["role"], "user");
  ASSERT_EQ(responses["parts"].size(), 2u);
  EXPECT_EQ(responses["parts"][0]["functionResponse"]["name"], "kavro_plan");
  EXPECT_EQ(responses["parts"][0]["functionResponse"]["response"]["status"], "PLAN_UPDATED");
  const json& operation = responses["parts"][1]["functionResponse"];
  EXPECT_EQ(operation["name"], "kavro_operation");
  EXPECT_EQ(operation["response"]["status"], "COMPLETED") << operation.dump();
  EXPECT_TRUE(operation["response"].contains("operation_id"));
  EXPECT_TRUE(operation["response"].contains("result"));
  EXPECT_TRUE(bodies[1].contains("tools"));

  EXPECT_EQ((*result)["content"], "Hay un archivo: notas.txt.");
  EXPECT_EQ((*result)["turn_total_tokens"], 200);
  ASSERT_EQ((*result)["operations"].size(), 1u);
  EXPECT_EQ((*result)["operations"][0]["status"], "COMPLETED");
  EXPECT_EQ((*result)["grounding"], json::array());
  EXPECT_TRUE((*result).contains("official_context_tokens"));

  // The order of what the interface saw: the plan, the operation's announcement and step, and
  // the plan again with the operation counted on its current step.
  std::vector<std::string> kinds;
  for (const auto& e : events()) {
    if (e.contains("usage")) kinds.push_back("usage");
    else if (e.contains("stream_reset")) kinds.push_back("reset");
    else if (e.contains("stream_replace")) kinds.push_back("replace");
    else if (e.contains("plan")) kinds.push_back("plan");
    else if (e.contains("text")) kinds.push_back("text");
    else if (e.contains("capability")) kinds.push_back("announcement");
    else if (e.value("kind", std::string()) == "step") kinds.push_back("step");
    else kinds.push_back(e.value("kind", std::string()) + ":" + e.value("stage", std::string()));
  }
  const std::vector<std::string> expected = {
      "status:Pensando", "text", "usage", "reset", "narration:Empiezo por listar.", "plan", "announcement",
      "step", "plan", "status:Analizando lo observado", "text", "usage", "replace"};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(events_with("plan").back()["plan"][0]["ops_total"], 1);
  EXPECT_EQ(events().back(), (json{{"stream_replace", "Hay un archivo: notas.txt."}}));
}

TEST_F(ToolLoopTest, AStopDuringACallLetsItFinishAndRunsNoFurtherCall) {
  user_says("Planifica el trabajo");
  answer(model_turn({call_part("kavro_plan", {{"items", kPlanItems}}), call_part("kavro_plan", {{"advance", true}})}));
  on_message([&](const json& message) {
    if (message.contains("plan")) inputs_.cancel_flag->store(true);
  });
  auto result = run();
  EXPECT_EQ(result, TurnResult(turn_stopped("Detenido antes del despacho")));
  EXPECT_EQ(events_with("plan").size(), 1u);
  EXPECT_TRUE(flow_control::agent_turn_cancelled(runtime_->cancellation, "chat-1"));
}

TEST_F(ToolLoopTest, APendingOperationEndsTheBatchWaitingForApprovalAfterTheOtherCalls) {
  grant(agent::Mode::Ask);
  user_says("Escribe un archivo nuevo con un saludo");
  answer(model_turn({call_part("kavro_operation", {{"capability", "write_file"}, {"path", "saludo.txt"}, {"text", "hola\n"}}),
                     call_part("kavro_plan", {{"items", kPlanItems}})},
                    "STOP", usage_of(70)));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["verification"], "PENDING_USER_APPROVAL");
  EXPECT_EQ((*result)["content"],
            "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.");
  EXPECT_EQ((*result)["usage"], usage_of(70));
  ASSERT_EQ((*result)["operations"].size(), 1u);
  EXPECT_EQ((*result)["operations"][0]["status"], "PENDING");
  EXPECT_EQ(fake_.peer().count("generate"), 1u);
  EXPECT_FALSE(events_with("plan").empty());  // the plan call after the pending one still ran
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() / "saludo.txt"));
}

TEST_F(ToolLoopTest, ALoneQuestionWaitsForTheAnswerAndAQuestionInABatchIsBlocked) {
  const json question{{"prompt", "¿Qué formato prefieres?"}, {"options", {"Tabla", "Lista"}}, {"recommended", 0}};
  answer(model_turn({call_part("kavro_question", question)}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["verification"], "PENDING_USER_INPUT");

  fake_.peer().clear_received();
  user_says("Revisa el proyecto");
  answer(model_turn({call_part("kavro_question", question), call_part("kavro_plan", {{"items", kPlanItems}})}));
  answer(model_turn({text_part("Sigo sin preguntar.")}));
  result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  const json parts = generate_bodies().at(1)["contents"].back()["parts"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["functionResponse"],
            (json{{"name", "kavro_question"}, {"response", {{"error", "Herramienta desconocida"}, {"status", "BLOCKED"}}}}));
  EXPECT_EQ(parts[1]["functionResponse"]["response"]["status"], "PLAN_UPDATED");

  fake_.peer().clear_received();
  answer(model_turn({call_part("kavro_question", {{"prompt", "¿Seguro?"}, {"options", {"Sí"}}, {"recommended", 0}})}));
  answer(model_turn({text_part("Entendido.")}));
  result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  const json refused = generate_bodies().at(1)["contents"].back()["parts"];
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["functionResponse"]["name"], "kavro_question");
  EXPECT_EQ(refused[0]["functionResponse"]["response"]["status"], "NOT_DISPATCHED");
}

TEST_F(ToolLoopTest, AProviderThatStopsAnsweringAfterObservedWorkGivesTheObservedResult) {
  grant(agent::Mode::Automatic);
  user_says("Lista los archivos");
  json grounding{{"groundingChunks", {{{"web", {{"uri", "https://a.example/"}, {"domain", "a.example"}}}}}}};
  json event = json::parse(model_event({call_part("kavro_operation", {{"capability", "list_files"}, {"path", ""}})},
                                       "STOP", usage_of(5))
                               .substr(6));
  event["candidates"][0]["groundingMetadata"] = grounding;
  answer(peers::sse_stream({peers::sse_event(event)}));
  count_answer(10);
  for (int attempt = 0; attempt < 3; ++attempt) {
    peers::ScriptedAnswer refused = peers::ScriptedAnswer::json(500, R"({"error":{"code":500}})");
    answer(std::move(refused));
  }
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["reason"], "PROVIDER_UNAVAILABLE");
  EXPECT_EQ((*result)["provider_unavailable"], true);
  EXPECT_EQ((*result)["grounding"], json::array({grounding}));
  EXPECT_EQ((*result)["unobserved_provider_usage"], "NOT_ESTIMATED");
  EXPECT_TRUE((*result)["content"].get<std::string>().starts_with("**Google dejó de responder antes del cierre.**"));
  EXPECT_NE((*result)["error"].get<std::string>().find("[HTTP 500]"), std::string::npos);
  EXPECT_EQ((*result)["operations"].size(), 1u);
}

TEST_F(ToolLoopTest, AWrittenReportIsTheDocumentOfTheChatMessageWithTheAnswerAsItsNote) {
  grant(agent::Mode::Automatic);
  user_says("Escribe el informe del trimestre en informe.md");
  const std::string report = "# Informe\n\n" + std::string(900, 'r');
  const std::string message = "El informe resume el trimestre: la demanda creció un 12 % y conviene revisar los supuestos.";
  answer(model_turn({call_part("kavro_operation", {{"capability", "write_file"}, {"path", "informe.md"}, {"text", report}})},
                    "STOP", usage_of(10)));
  answer(model_turn({text_part("Listo, guardé el informe.")}, "STOP", usage_of(20)));
  answer(model_turn({text_part(message)}, "STOP", usage_of(30)));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  ASSERT_EQ((*result)["operations"].size(), 1u);
  ASSERT_EQ((*result)["operations"][0]["status"], "COMPLETED");
  const auto bodies = generate_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  const std::string prompt = bodies[2]["contents"][0]["parts"][0]["text"];
  EXPECT_NE(prompt.find("Nota final del agente:\nListo, guardé el informe.\n\nDocumento:\n" + report), std::string::npos);
  EXPECT_EQ((*result)["chat_synthesis"], message);
  EXPECT_EQ((*result)["content"], "Listo, guardé el informe.");
  EXPECT_EQ((*result)["turn_total_tokens"], 60);
  EXPECT_EQ(events().back(), (json{{"stream_replace", message}}));
}

}  // namespace
}  // namespace kavro::vertex::testing
