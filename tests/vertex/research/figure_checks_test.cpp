/*
 * Checks two filters that hold a generated Spanish text to the pages it came from.
 * drop_unsupported_charts removes chart blocks whose numbers the corpus lacks, and
 * unsupported_percentage_sentences returns the sentences whose percentages the corpus lacks. Both
 * take the text and a corpus string, and the tables pin how numbers are matched: whole, with point
 * and comma interchangeable.
 */
#include "vertex/research/figure_checks.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex::research {
namespace {

// Values go in as raw text, not as a JSON list, so a case can also pass a bare 3 or a quoted
// string.
std::string chart(std::string_view values, std::string_view fence = "```chart") {
  return std::string(fence) + "\n{\"title\":\"t\",\"kind\":\"bar\",\"labels\":[\"a\"],\"values\":" + std::string(values) +
         "}\n```\n";
}

TEST(DropUnsupportedChartsTest, KeepsOnlyChartsWhoseEveryValueThePagesState) {
  struct Case {
    const char* name;
    std::string values;
    std::string corpus;
    bool kept;
  };
  // A match must be the whole number: 12.5 is found in "12,5", but not inside "112,5" or "12,55".
  const std::vector<Case> cases{
      {"all zeros need no corpus", "[0, 0.0]", "", true},
      {"decimal point backed by a standalone decimal comma", "[12.5]", "subió 12,5 puntos", true},
      {"one more leading digit does not back it", "[12.5]", "subió 112,5 puntos", false},
      {"one more decimal does not back it", "[12.5]", "subió 12,55 puntos", false},
      {"integer backed as written", "[40, 7]", "40 casas y 7 pisos", true},
      {"one value missing drops the chart", "[40, 8]", "40 casas y 7 pisos", false},
      {"a string value is looked up with its quotes", R"(["x"])", R"(dijo "x")", true},
      {"empty values", "[]", "0", false},
      {"values not a list", "3", "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "antes\n" + chart(c.values) + "después\n";
    const std::string out = drop_unsupported_charts(text, c.corpus);
    // A dropped block takes its final line break with it, so the lines around it meet without a
    // blank line.
    EXPECT_EQ(out, c.kept ? text : "antes\ndespués\n");
  }
}

TEST(DropUnsupportedChartsTest, ReadsFencesByTheirExactWordAndKeepsAnOpenBlock) {
  // The fence word matches in any letter case, and a body that isn't JSON is dropped.
  const std::string broken = "```CHART\nno es json\n```\n";
  EXPECT_EQ(drop_unsupported_charts("a\n" + broken + "b", ""), "a\nb");
  const std::string not_a_chart = "```charts\n{\"values\":[9]}\n```\n";
  EXPECT_EQ(drop_unsupported_charts(not_a_chart, ""), not_a_chart);
  // Without a closing fence the block stays, though the empty corpus doesn't back its 9.
  const std::string open = "x\n```chart\n{\"values\":[9]}\n";
  EXPECT_EQ(drop_unsupported_charts(open, ""), open);
  // Spaces around the fences are tolerated. The 9 in the corpus doesn't help, because the chart
  // has no values to back.
  const std::string missing = "  ```chart  \n{\"title\":\"t\"}\n  ```\nfin";
  EXPECT_EQ(drop_unsupported_charts(missing, "9"), "fin");
}

TEST(UnsupportedPercentageSentencesTest, ListsSentencesWithPercentagesThePagesDoNotState) {
  struct Case {
    const char* name;
    std::string text;
    std::string corpus;
    std::vector<std::string> sentences;
  };
  // A lone % with no number before it yields no entry, and neither does text inside a fence.
  const std::vector<Case> cases{
      {"backed as written", "Creció un 40%. Fin.", "un 40% más", {}},
      {"backed only spelled out in Spanish", "Creció un 40 %.", "el 40 por ciento", {}},
      {"backed only spelled out in English", "Creció un 40%.", "about 40 percent", {}},
      {"space before the sign, other separator in the corpus", "Subió 12.5 %.", "subió 12,5%", {}},
      {"unbacked sentence between two others", "Hola. Creció un 40% ayer! Adiós.", "40 casas", {"Creció un 40% ayer!"}},
      {"decimal point lets the sentence start at the line start", "Dato clave 12.5% y más", "", {"Dato clave 12.5% y más"}},
      {"two percentages in one sentence give one entry", "Entre 10% y 20%.", "", {"Entre 10% y 20%."}},
      {"inside a fence is ignored", "```\nun 70% falso\n```\nfuera", "", {}},
      {"a sign without a number", "100 % de nada: %", "100%", {}},
      {"a longer number in the corpus does not back it", "Es el 5%.", "el 15%", {"Es el 5%."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsupported_percentage_sentences(c.text, c.corpus), c.sentences);
  }
}

}  // namespace
}  // namespace kavro::vertex::research
