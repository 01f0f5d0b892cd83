/*
 * Checks how long texts are bounded before they are passed on. A text over its budget keeps its
 * head and tail around a visible marker, and the ranges say which characters remain. Other tests
 * cover the length comparisons and the reading of an audit answer, which becomes JSON when it
 * parses and bounded raw text when it does not. Lengths are counted in characters, so many inputs
 * use letters that take several bytes.
 */
#include "vertex/evidence/text_budgets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kavro::vertex {
namespace {

using nlohmann::json;

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The marker is written out again here, so a change to the library's constant makes the cut cases
// fail.
const std::string kCutMarker =
    "\n\n[CORTE NATIVO: el rango intermedio no fue incluido; no afirmar lectura íntegra]\n\n";

// The head gets half the budget rounded down and the tail gets the rest: 5 gives 2 and 3, hence
// the ranges 0 to 2 and 7 to 10. The marker is not charged to the budget or counted in kept, so a
// text that is one character too long can come back longer than it was.
TEST(TextBudgets, TheMiddleCutKeepsHeadAndTailAroundTheMarker) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t budget;
    std::string kept;
    std::string ranges;  // compact JSON
    std::uint64_t count;
  };
  const Case cases[] = {
      {"within the budget", "0123456789", 10, "0123456789", R"([{"end":10,"start":0}])", 10},
      {"an odd budget gives the tail one more", "0123456789", 5, "01" + kCutMarker + "789",
       R"([{"end":2,"start":0},{"end":10,"start":7}])", 5},
      {"budget 0 gives the marker alone", "abc", 0, kCutMarker, R"([{"end":0,"start":0},{"end":3,"start":3}])", 0},
      {"an empty text", "", 7, "", R"([{"end":0,"start":0}])", 0},
      {"characters, never bytes", repeated("é", 6) + "𝄞𝄞", 4, "éé" + kCutMarker + "𝄞𝄞",
       R"([{"end":2,"start":0},{"end":8,"start":6}])", 4},
      {"one over the budget", repeated("a", 9) + "b", 9, "aaaa" + kCutMarker + "aaaab",
       R"([{"end":4,"start":0},{"end":10,"start":5}])", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MiddleCut cut = text_truncate_middle_marked(c.text, c.budget);
    EXPECT_EQ(cut.text, c.kept);
    EXPECT_EQ(cut.ranges.dump(), c.ranges);
    EXPECT_EQ(cut.kept, c.count);
  }
  EXPECT_EQ(kMiddleCutMarker.size(), kCutMarker.size());
}

// The limit itself is allowed: 12,000 letters of two bytes pass, and one more does not.
TEST(TextBudgets, LengthTestsCountCharactersAndAnAbsentTextIsFalse) {
  EXPECT_FALSE(text_over_12000_chars(repeated("ñ", 12'000)));
  EXPECT_TRUE(text_over_12000_chars(repeated("ñ", 12'001)));
  EXPECT_FALSE(text_over_12000_chars(std::nullopt));

  const std::string reference = repeated("x", 100);
  EXPECT_FALSE(text_shorter_than_three_quarters(repeated("é", 75), reference));
  // For a reference of 100 the border is 75, which is not shorter; 74 is the first length that is.
  EXPECT_TRUE(text_shorter_than_three_quarters(repeated("é", 74), reference));
  EXPECT_FALSE(text_shorter_than_three_quarters(std::nullopt, reference));

  // True only when the candidate is strictly longer.
  EXPECT_FALSE(text_shorter_than(repeated("é", 100), reference));
  EXPECT_TRUE(text_shorter_than(repeated("é", 101), reference));
  EXPECT_FALSE(text_shorter_than(repeated("é", 99), reference));
  // An absent candidate is not treated as an empty text, and the answer stays false even against
  // an empty reference.
  EXPECT_FALSE(text_shorter_than(std::nullopt, ""));
}

// Fences and outer space are removed before parsing, as often as they repeat. The whole remainder
// must be one JSON value: text after it sends the answer to unparsed_public_text. That field takes
// the original content, spaces and all, cut to 16,000 characters.
TEST(TextBudgets, AnAuditAnswerIsReadAsJsonOrKeptAsBoundedText) {
  const std::string long_answer = repeated("ü", 20'000);
  struct Case {
    const char* name;
    json content;
    json expected;
  };
  const Case cases[] = {
      {"a fenced object", "  ```json\n{\"claims\": [1]}\n```  ", json{{"claims", {1}}}},
      {"a fence repeated at both ends", "```json```json [true] ``````", json::array({true})},
      {"an array stays an array", "[1,2]", json::array({1, 2})},
      {"a bare string stays a string", "\"hecho\"", "hecho"},
      {"null is a value", "null", nullptr},
      {"text after the value", "{\"a\":1} y más", json{{"unparsed_public_text", "{\"a\":1} y más"}}},
      {"prose keeps its untrimmed text", "  No hay JSON.\n", json{{"unparsed_public_text", "  No hay JSON.\n"}}},
      {"a long answer keeps 16,000 characters", long_answer, json{{"unparsed_public_text", repeated("ü", 16'000)}}},
      {"content that is no text reads as empty", 42, json{{"unparsed_public_text", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audit_result_from_answer_content(c.content), c.expected);
  }
  // A parsed false is a valid result and must not be mistaken for a failed parse, which would fall
  // back to the text.
  EXPECT_EQ(audit_result_from_public_text(json(false), "x"), json(false));
}

}  // namespace
}  // namespace kavro::vertex
