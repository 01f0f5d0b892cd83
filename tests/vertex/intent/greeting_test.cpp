/*
 * Checks when the last entry of a request's contents is nothing but a greeting. Each row supplies
 * the parts of that last entry, `contents_with` puts an earlier user entry before it, and
 * `vertex_is_greeting_only` judges the whole array. Contents that are empty or badly shaped must
 * give false.
 */
#include "vertex/intent/greeting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex::intent {
namespace {

using nlohmann::json;

// The earlier entry is itself a plain "hola", so a check that accepted a greeting from any entry
// would fail the rows that expect false.
json contents_with(json parts) {
  return json::array({json{{"parts", json::array({json{{"text", "hola"}}})}, {"role", "user"}},
                      json{{"parts", std::move(parts)}, {"role", "user"}}});
}

TEST(GreetingOnly, OnlyTheLastContentsSingleTextPartCounts) {
  struct Case {
    json parts;
    bool expected;
  };
  // Case, outer spaces and surrounding marks do not matter, but accents do: "Buenos días" passes
  // and "Buenos dias" does not. An image beside "hola" also makes the answer false.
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
  // Here the last entry is a bare string instead of an object with parts.
  EXPECT_FALSE(vertex_is_greeting_only(json::array({"hola"})));
  // A greeting earlier in the conversation has no effect.
  EXPECT_FALSE(vertex_is_greeting_only(json::array({contents_with(json::array({{{"text", "hola"}}}))[0],
                                                     json{{"parts", json::array({{{"text", "explica X"}}})}}})));
}

}  // namespace
}  // namespace kavro::vertex::intent
