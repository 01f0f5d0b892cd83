// Whether a message asks for software work, over tables of messages in both languages.
#include <gtest/gtest.h>

#include <string>

#include "vertex/intent/code_task.hpp"

namespace kavro::vertex::intent {
namespace {

struct Case {
  std::string message;
  bool code_task;
};

std::string words(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "palabra ";
  return out;
}

TEST(CodeTaskTest, VerbsReachTheirObjectWordsWithinOneClauseOfOneSentence) {
  const Case cases[] = {
      {"Crea un Script en Node", true},                  // case folds; the object is the second word
      {"No crea código", false},                         // a negator before the verb
      {"Quiero algo sin crea código", false},
      {"Crea un informe sobre el código", false},        // another kind of product comes first
      {"Crea una tabla y luego el código", false},
      {"Crea un diseño y el código", false},             // the clause ends the reach
      {"Crea y ejecuta el código", true},                // the second verb is tested in its own turn
      {"Crea el proyecto", false},
      {"Corrige el proyecto", true},
      {"fix the project", true},
      {"Ejecuta las pruebas", true},
      {"run the tests", true},
      {"corrige las pruebas", false},
      {"fix the tests", false},
      {"Build a react app", true},
      {"build a react2 thing", false},                   // react2 is one word
      {"run script.py now", true},                       // script.py gives script and py
      {"Crea esto. El código va después", false},        // the sentence ends first
      {"Crea esto; el código va después", false},
      {"Crea esto\nel código", false},
      {"Crea esto, el código: ya", true},                // commas and colons only separate words
      {"Crear código", false},                           // only the listed forms
      {"DESARROLLA UNA APLICACIÓN", true},               // accents kept after lower-casing
      {"desarrolla una aplicacion movil", false},        // the unaccented form is not listed
      {"Crea", false},
      {"Hola, ¿qué tal?", false},
      {"", false},
      {"Crea " + words(11) + "código", true},            // the 12th word after the verb counts
      {"Crea " + words(12) + "código", false},           // the 13th does not
      // Portuguese
      {"Crie um aplicativo de tarefas", true},
      {"Não crie código", false},
      {"Crie um relatório sobre o código", false},
      {"Crie uma tabela e depois o código", false},
      {"Corrija o projeto", true},
      {"Execute os testes", true},
      {"Desenvolva uma aplicação em React", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_code_task_request(prepare_message(c.message)), c.code_task) << c.message;
  }
}

TEST(CodeTaskTest, PromptRequestsCountOnlyWhenTheyAlsoAskToRunTheResult) {
  const Case cases[] = {
      {"Redacta un prompt para crear código", false},
      {"  Escribe un prompt que programa python", false},
      {"Redacta un prompt y ejecútalo. Trata del proyecto", true},   // any sentence names the project
      {"Write a prompt and run it for my essay", false},             // no prompt code word, no verb object
      {"Write a prompt and run it for my app", true},                // "app" only through the sentence scan
      {"Redacta un prompt; crea el código", false},
      {"Hola. Redacta un prompt; crea el código", true},             // the prompt phrase must open the message
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_code_task_request(prepare_message(c.message)), c.code_task) << c.message;
  }
}

}  // namespace
}  // namespace kavro::vertex::intent
