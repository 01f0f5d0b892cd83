/*
 * Checks which messages count as a request to go on with earlier work, in Spanish, Portuguese and
 * English. Each message goes through `prepare_message` before `is_continuation_request` judges it.
 * A table covers the wording, then two built messages sit exactly on the 180-character limit and
 * one past it.
 */
#include "vertex/intent/continuation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::vertex::intent {
namespace {

TEST(ContinuationRequest, PhrasesAfterLowerCasingAndTrimming) {
  struct Case {
    std::string message;
    bool expected;
  };
  // A go-on phrase has to be the whole message, so "go on a trip" is refused, while a complaint
  // about undelivered work also matches after other words, as in "Ya, pero no me diste el
  // informe".
  const Case cases[] = {
      {"Continúa.", true},
      {"¿Continúa?", true},
      {"¡RETOMA!", true},
      {"  sigue con lo pendiente \n", true},
      {"CONTINUA DONDE TE QUEDASTE", true},
      {"continúa por favor", true},
      {"Continúa, por favor", false},
      {"continua  ahora", false},
      {"retoma donde lo dejaste", false},
      {"continúa !", false},
      {"continuá", false},
      {"", false},
      {"Ya, pero no me diste el informe", true},
      {"NO INVESTIGASTE nada", true},
      {"¿y qué pasó? no me dio nada", true},
      // Portuguese
      {"continue", true},
      {"Continuar.", true},
      {"continue por favor", true},
      {"Prossiga!", true},
      {"Continue de onde parou", true},
      {"Você não entregou o relatório", true},
      {"continue o texto em inglês", false},
      // English
      {"Please continue", true},
      {"Go on.", true},
      {"keep going", true},
      {"Continue where you left off", true},
      {"You didn't deliver the report", true},
      {"continue the list in French", false},
      {"go on a trip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_continuation_request(prepare_message(c.message)), c.expected) << c.message;

  // The length is counted in characters of the message as received, before any trimming.
  std::string padded = "Ya, pero no me diste el informe";
  while (padded.size() < 178) padded += "·";  // two bytes, one character each
  // The text starts with 31 one-byte characters, and the loop stops at 179 bytes: 31 + 148 / 2 =
  // 105 characters, so 75 spaces make 180. That is 254 bytes, so a limit counted in bytes would
  // fail here.
  const std::size_t characters = 31 + (padded.size() - 31) / 2;
  padded += std::string(180 - characters, ' ');
  EXPECT_TRUE(is_continuation_request(prepare_message(padded)));
  EXPECT_FALSE(is_continuation_request(prepare_message(padded + " ")));

  // "İ" is one character as written and two once lower-cased: the written form is counted.
  std::string dotted = "no me diste ";
  // The opening text has 12 characters, and 12 + 168 = 180.
  for (int i = 0; i < 168; ++i) dotted += "İ";
  EXPECT_TRUE(is_continuation_request(prepare_message(dotted)));
  EXPECT_FALSE(is_continuation_request(prepare_message(dotted + "İ")));
}

}  // namespace
}  // namespace kavro::vertex::intent
