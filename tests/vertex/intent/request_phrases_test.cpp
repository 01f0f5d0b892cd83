#include "vertex/intent/request_phrases.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex::intent {
namespace {

TEST(RequestPhrases, PromptWritingAndExecuteItPhrases) {
  struct Case {
    const char* lowered;
    bool prompt_writing;
    bool execute_it;
  };
  const Case cases[] = {
      {"redacta un prompt para clasificar facturas", true, false},
      {" \u3000\n diseña un prompt", true, false},
      {"write the prompt and run it", true, true},
      {"por favor, redacta un prompt", false, false},
      {"redacta unprompt", false, false},
      {"crea un script y ejecútalo", false, true},
      {"escribe el prompt y ejecuta los pasos", true, true},
      {"y ejecuta", false, false},
      {"prepara el informe y aplicalo", false, true},
      {"draft a prompt, and execute it", true, true},
  };
  for (const auto& c : cases) {
    const PreparedMessage message = prepare_message(c.lowered);
    EXPECT_EQ(is_prompt_writing_request(message), c.prompt_writing) << c.lowered;
    EXPECT_EQ(is_execute_it_request(message), c.execute_it) << c.lowered;
  }
}

TEST(RequestPhrases, DeepResearchInAnyLetterCase) {
  EXPECT_TRUE(is_deep_research_request(prepare_message("Investiga A FONDO el mercado")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("Análisis PROFUNDO")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("An In-Depth look")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("INVESTIGACIÓN EXTENSA sobre litio")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("Pesquisa detalhada")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("Faça uma pesquisa aprofundada sobre o lítio")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("Uma pesquisa A FUNDO sobre o lítio")));
  EXPECT_TRUE(is_deep_research_request(prepare_message("Deep research on lithium")));
  EXPECT_FALSE(is_deep_research_request(prepare_message("investiga el mercado")));
  EXPECT_FALSE(is_deep_research_request(prepare_message("")));
}

TEST(RequestPhrases, ActionWordsUnlessOnlyAPromptIsAsked) {
  struct Case {
    const char* message;
    bool action;
  };
  const Case cases[] = {
      {"Corrige el error de la línea 3", true},
      {"EJECUTA las pruebas", true},
      {"Haz un ANÁLISIS del archivo", true},
      {"please fix the build", true},
      {"please fix", false},             // "fix " needs its space
      {"code review", false},            // "review " likewise
      {"review this file", true},
      {"Please INSPECT", false},         // "inspect " at the very end has no space
      {"Inspect the logs", true},
      {"Guarda el resultado", true},
      {"¿Qué hora es?", false},
      {"Hola, ¿cómo estás?", false},
      {"  Redacta un prompt que analiza y corrige facturas", false},
      {"Redacta un prompt que corrige facturas y ejecútalo", true},
      {"Redacta un prompt y ejecútalo", false},  // run it, but no action word
      {"Hace falta que alguien lo analice", false},
      {"Crea un resumen", true},
  };
  for (const auto& c : cases) EXPECT_EQ(message_requests_action(prepare_message(c.message)), c.action) << c.message;
}

}  // namespace
}  // namespace kavro::vertex::intent
