/*
 * Covers the text helpers around research reports: filtering links, listing uncited sources,
 * reading headings and document plans, and pulling word counts and durations out of tool results.
 * They share no state and work on the values passed in. Model output is expected to be irregular,
 * so many cases pin down what happens to malformed or missing parts.
 */
#include "vertex/connection/report_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// A web link outside the allowed list shrinks to its label. A trailing slash does not matter in
// the comparison, but the query does. Relative targets and anchors stay without being listed. A
// target ends at the first closing parenthesis, which is why "alert(1))" leaves one behind after
// "x".
TEST(ReportText, LinksKeepOnlyAllowedWebTargets) {
  const std::vector<std::string> allowed{"https://a.example/informe/", "https://b.example/x?q=1"};
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {
      {"Ver [A](https://a.example/informe) y [B]( https://b.example/x?q=1 ).",
       "Ver [A](https://a.example/informe) y [B]( https://b.example/x?q=1 )."},
      {"Ver [otra](https://c.example/) y [B](https://b.example/x?q=2)", "Ver otra y B"},
      {"[anexo](anexo.pdf) [arriba](#inicio)", "[anexo](anexo.pdf) [arriba](#inicio)"},
      // Targets that would run or open something never stay, whatever their letter case.
      {"[x](javascript:alert(1)) [y](DATA:text/html,hi) [z](file:///etc/passwd) [w](HTTPS://c.example)",
       "x) y z w"},
      {"[b](https://c.example) y [sin cierre](https://c.example y más", "b y [sin cierre](https://c.example y más"},
      {"sin enlaces ](x) [", "sin enlaces ](x) ["},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_links_filter(c.text, allowed), c.kept) << c.text;
  EXPECT_EQ(markdown_links_filter("[A](https://a.example/informe/)", {}), "A");
}

// An item is listed only if it has a non-empty url that the report does not already mention. With
// none to list the report returns untouched, trailing spaces included; otherwise those give way to
// one blank line.
TEST(ReportText, AppendixListsUncitedPagesEscaped) {
  const std::string report = "Informe que cita https://a.example/1.\n\n  ";
  const std::vector<json> cited{{{"url", "https://a.example/1"}, {"title", "Uno"}}, {{"title", "sin url"}},
                                {{"url", ""}}};
  EXPECT_EQ(research_sources_appendix(report, cited), report);

  std::vector<json> items = cited;
  items.push_back({{"url", "https://b.example/informe"}, {"title", "Informe anual"}});
  // The title could close its own label and the url its own target, so brackets are escaped in one
  // and percent-encoded in the other.
  items.push_back({{"url", "https://c.example/a b(c)<d>"}, {"title", "](javascript:x) [t] <b>"}});
  items.push_back({{"url", "https://d.example/"}, {"title", ""}});
  EXPECT_EQ(research_sources_appendix(report, items),
            "Informe que cita https://a.example/1.\n\n## Otras páginas consultadas\n\n"
            "- [Informe anual](https://b.example/informe)\n"
            "- [\\](javascript:x) \\[t\\] \\<b>](https://c.example/a%20b%28c%29%3Cd%3E)\n"
            "- [https://d.example/](https://d.example/)\n");
}

TEST(ReportText, HeadingsPlansAndFinishCodes) {
  // Only an unindented level-one heading counts. The first one decides even when blank, giving an
  // empty title and not the fallback.
  EXPECT_EQ(markdown_first_heading_or("intro\r\n## Dos\n#  Título  \r\n# Otro", "Informe"), "Título");
  EXPECT_EQ(markdown_first_heading_or("## Solo nivel dos\n #  sangrado", "Informe"), "Informe");
  EXPECT_EQ(markdown_first_heading_or("#    \n# Luego", "Informe"), "");

  const auto section = [](const char* heading) { return json{{"heading", heading}, {"goal", "g"}}; };
  // Opening and closing sections are dropped despite numbering, colons or case marks around them,
  // so six become three.
  json answer{{"title", "  Plan de trabajo  "},
              {"sections", {section("Resumen ejecutivo"), section("1. Introducción:"), section("## Análisis"),
                            section("Datos"), section("Conclusiones"), section("Riesgos")}}};
  const auto plan = document_section_kind("Aquí va: " + answer.dump() + " fin.");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->title, "Plan de trabajo");
  ASSERT_EQ(plan->sections.size(), 3u);
  EXPECT_EQ(plan->sections[0].heading, "Análisis");
  // Only "Análisis" would remain here, too few for a plan.
  json few{{"sections", {section("Resumen ejecutivo"), section("Introducción"), section("Análisis"), section("Conclusiones")}}};
  for (const std::string& bad : {few.dump(), std::string("} {"), std::string("{no json}"), std::string(R"({"sections": 3})")}) {
    EXPECT_FALSE(document_section_kind(bad)) << bad;
  }

  // Only the exact text STOP is complete; "stop" is reported as received, and a value that is not
  // text as UNKNOWN.
  EXPECT_EQ(research_review_incomplete_finish(json{{"finish_reason", "STOP"}}), std::nullopt);
  EXPECT_EQ(research_review_incomplete_finish(json{{"finish_reason", "stop"}}), "RESEARCH_REVIEW_INCOMPLETE_FINISH:stop");
  EXPECT_EQ(research_review_incomplete_finish(json{{"finish_reason", 3}}), "RESEARCH_REVIEW_INCOMPLETE_FINISH:UNKNOWN");
}

// The search goes into nested values and into JSON held in a string. An unusable count such as -1
// is passed over and the search continues, here to 5.
TEST(ReportText, WordCountsAndSeconds) {
  struct Case {
    json result;
    std::optional<std::uint64_t> words;
  };
  const Case cases[] = {
      {json{{"a", json::array({json{{"x", 1}}, json{{"words", 12}}})}}, 12},
      {json{{"stdout", R"({"stats": {"words": 7}})"}}, 7},
      {json{{"words", -1}, {"z", {{"words", 5}}}}, 5},
      {json{{"words", 2.5}}, std::nullopt},
      {json{{"text", "no words here"}}, std::nullopt},
      {json(4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(result_words_count(c.result), c.words) << c.result.dump();

  // Items without numeric seconds are skipped, not shown as zero.
  EXPECT_EQ(json_items_format_seconds({json{{"seconds", 7}}, json{{"name", "x"}}, json{{"seconds", 12.5}}, json{{"seconds", "3"}}}),
            (std::vector<std::string>{"7.0 s", "12.5 s"}));
}

}  // namespace
}  // namespace kavro::vertex
