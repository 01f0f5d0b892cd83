// Answers to the page written in ASCII: every character past ASCII as a \u escape, reading back to
// the same value.
#include "shell/ascii_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace kavro::shell {
namespace {

TEST(AsciiJson, EscapesEveryCharacterPastAsciiAndLeavesTheRest) {
  struct Row {
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {R"({"a":[1,true,null,"plain \"quoted\" \\ text"]})", R"({"a":[1,true,null,"plain \"quoted\" \\ text"]})"},
      {"\"Regi\xC3\xB3n\"", R"("Regi\u00f3n")"},
      {"\"a \xE2\x80\x94 b \xE2\x80\xA6\"", R"("a \u2014 b \u2026")"},
      {"\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
      {"\"\xEF\xBF\xBF\"", R"("\uffff")"},
      // Not UTF-8: left as it was.
      {"\"\xFF\xC3\"", "\"\xFF\xC3\""},
  };
  for (const Row& row : rows) EXPECT_EQ(ascii_json(row.text), row.expected) << row.text;
}

TEST(AsciiJson, AStoreLikeAnswerReadsBackTheSame) {
  const nlohmann::json answer = {
      {"conversations",
       {{{"name", "Turno 1: ¿qué cambió?"}, {"messages", {{{"content", "Próximos pasos — revisar → cerrar… 😀 日本語"}}}}}}},
      {"selected", "c1"}};
  const std::string text = ascii_json(answer.dump());
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(nlohmann::json::parse(text), answer);
}

}  // namespace
}  // namespace kavro::shell
