/*
 * Covers two recognisers of short user messages: requests to carry on with unfinished work, and
 * messages that are nothing but a greeting. The first takes the message text, the second the
 * request's contents, of which only the last entry matters. Both ignore letter case and
 * surrounding marks, but keep accents significant where the tables show it.
 */
#include "vertex/connection/message_intent.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Continuation phrases must match the whole trimmed message, so an inner comma or a doubled space
// spoils them, as does the space left before the mark in "continúa !". Complaints about missing
// work count anywhere inside a longer message.
TEST(ContinuationRequest, PhrasesAfterLowerCasingAndTrimming) {
  struct Case {
    std::string message;
    bool expected;
  };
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
  };
  for (const auto& c : cases) EXPECT_EQ(is_continuation_request(c.message), c.expected) << c.message;

  // The length is counted in characters of the message as received, before any trimming.
  std::string padded = "Ya, pero no me diste el informe";
  while (padded.size() < 178) padded += "·";  // two bytes, one character each
  // The phrase is 31 characters; 74 dots bring it to 179 bytes but 105 characters, and 75 spaces
  // then make 180, the longest accepted. One more space refuses it, although trimming would remove
  // it.
  const std::size_t characters = 31 + (padded.size() - 31) / 2;
  padded += std::string(180 - characters, ' ');
  EXPECT_TRUE(is_continuation_request(padded));
  EXPECT_FALSE(is_continuation_request(padded + " "));
}

// The first content is itself a greeting, so the false cases also show that it is not consulted.
json contents_with(json parts) {
  return json::array({json{{"parts", json::array({json{{"text", "hola"}}})}, {"role", "user"}},
                      json{{"parts", std::move(parts)}, {"role", "user"}}});
}

TEST(GreetingOnly, OnlyTheLastContentsSingleTextPartCounts) {
  struct Case {
    json parts;
    bool expected;
  };
  const Case cases[] = {
      {json::array({{{"text", "¡Hola!"}}}), true},
      {json::array({{{"text", " Buenos días "}}}), true},
      {json::array({{{"text", "BUENAS NOCHES!!"}}}), true},
      {json::array({{{"text", "¿ olá ?"}}}), true},
      {json::array({{{"text", "Hola, ¿qué tal?"}}}), false},
      {json::array({{{"text", "Buenos dias"}}}), false},
      {json::array({{{"text", "ola"}}}), false},
      {json::array({{{"text", "good morning"}}}), false},
      {json::array({{{"text", "hola"}}, {{"inlineData", {{"mimeType", "image/png"}}}}}), false},
      {json::array({{{"text", 5}}}), false},
      {json::array(), false},
      {json("hola"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(vertex_is_greeting_only(contents_with(c.parts)), c.expected) << c.parts;
  EXPECT_FALSE(vertex_is_greeting_only(json::array()));
  EXPECT_FALSE(vertex_is_greeting_only(json::array({"hola"})));
  // A greeting earlier in the conversation has no effect.
  EXPECT_FALSE(vertex_is_greeting_only(json::array({contents_with(json::array({{{"text", "hola"}}}))[0],
                                                     json{{"parts", json::array({{{"text", "explica X"}}})}}})));
}

}  // namespace
}  // namespace kavro::vertex
