// The objective of a request to go on and the mode sentence.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vertex/pipeline/request_tests.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

// Checks which text stands as the objective when a message merely asks to go on, and which mode
// sentence a kind and a folder flag give. The history mixes real requests, an assistant answer, a
// blank message and an earlier request to go on, so a wrong pick shows in the returned text.
TEST(RequestTestsTest, ARequestToGoOnStandsForTheNewestRealObjective) {
  std::vector<records::JsonValue> messages;
  for (json m : {json{{"role", "user"}, {"content", "Compara A y B"}},
                 json{{"role", "user"}, {"content", "otro texto"}, {"continuation_objective", "Resume el informe"}},
                 json{{"role", "assistant"}, {"content", "respuesta"}},
                 json{{"role", "user"}, {"content", "continúa"}},
                 json{{"role", "user"}, {"content", "   "}}}) {
    messages.emplace_back(std::move(m));
  }
  // Read from the end, the blank message, "continúa" and the assistant's answer give no objective.
  // The next user message does, and its continuation_objective wins over its content "otro texto".
  EXPECT_EQ(continuation_objective_message(messages, "¡Continúa!"), "Resume el informe");
  EXPECT_EQ(continuation_objective_message(messages, "Otra pregunta"), "Otra pregunta");
  // With no history to search, the message itself comes back.
  EXPECT_EQ(continuation_objective_message({}, "continúa"), "continúa");
}

TEST(RequestTestsTest, TheModeSentenceFollowsTheKindAndTheFolder) {
  const std::string code = mode_instruction_text("code", false);
  EXPECT_TRUE(code.starts_with("Estás en modo Código: "));
  EXPECT_EQ(code.size(), 349u);
  EXPECT_EQ(mode_instruction_text("code", true), code);
  EXPECT_EQ(mode_instruction_text("Code", false),
            "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos sin "
            "necesitar ninguna carpeta.");
  EXPECT_EQ(mode_instruction_text("chat", true),
            "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos; también "
            "puedes usar la carpeta autorizada.");
}

}  // namespace
}  // namespace kavro::vertex::pipeline
