#include "vertex/research/citation_review.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

json read(std::string url, std::uint64_t shown = 10, std::uint64_t whole = 10) {
  return {{"review_characters", shown}, {"source_characters", whole}, {"url", std::move(url)}};
}

TEST(CheckReviewCitationsTest, CountsOnlyLinksToPagesActuallyRead) {
  const json sources = json::array({read("https://a.example/guia"), read("https://b.example/"),
                                    read("https://C.example/"), read("https://d.example/x#p"), json{{"url", 4}}});
  struct Case {
    const char* name;
    std::string report;
    std::expected<std::uint64_t, std::string> result;
  };
  const std::vector<Case> cases{
      {"two read pages", "[A](https://a.example/guia) y [B]( <https://b.example> )", 2},
      {"one page twice, once with a fragment", "[A](https://a.example/guia#x) [A](https://a.example/guia)",
       std::unexpected("REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS")},
      {"a page not read", "[A](https://a.example/guia) [Z](https://z.example/)",
       std::unexpected("REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES")},
      {"a read address not in serialised form never matches", "[A](https://a.example/guia) [C](https://C.example/)",
       std::unexpected("REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES")},
      {"a read address with a fragment never matches", "[A](https://a.example/guia) [D](https://d.example/x#p)",
       std::unexpected("REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES")},
      {"a malformed address", "[A](https://a.example/guia) [X](https://exa mple.com/)",
       std::unexpected("REVIEW_CITATION_INVALID")},
      {"a target cut at its parenthesis", "[A](https://a.example/guia) [B](https://b.example/(x))",
       std::unexpected("REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES")},
      {"upper-case schemes, anchors and relative links are not citations",
       "[A](https://a.example/guia) [B](HTTPS://b.example/) [#](#arriba) [r](otra.md)",
       std::unexpected("REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS")},
      {"an open link ends the scan", "[A](https://a.example/guia) [roto](sin cierre [Z](https://z.example/",
       std::unexpected("REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_review_citations(c.report, sources), c.result) << c.name;
  }
  EXPECT_EQ(check_review_citations("[A](https://a.example/guia) [B](https://b.example/)", json::array()).error(),
            "REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES");
}

TEST(CheckReviewCitationsTest, RefusesAnUnnegatedFullReadingClaimWhileAPageWasShownInPart) {
  const std::string links = "[A](https://a.example/) [B](https://b.example/)\n";
  const json whole = json::array({read("https://a.example/"), read("https://b.example/")});
  const json partial = json::array({read("https://a.example/", 5, 10), read("https://b.example/")});
  struct Case {
    const char* name;
    std::string claim;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"negated right before", "NO TODAS LAS FUENTES FUERON leídas en su totalidad.", true},
      {"a comma starts a new clause", "No todas las fuentes fueron, por desgracia, leídas en su totalidad.", false},
      {"affirmative clause", "Las fuentes fueron leídas en su totalidad.", false},
      {"English negation", "Sadly, not all pages were read in full.", true},
      {"substring inside a longer word", "They were thread in full.", false},
      {"capital letters are still a claim", "Everything was READ IN FULL.", false},
      {"Portuguese negation", "As fontes não foram lidas na íntegra.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_review_citations(links + c.claim, whole), 2u);
    const auto checked = check_review_citations(links + c.claim, partial);
    if (c.accepted) {
      EXPECT_EQ(checked, 2u);
    } else {
      EXPECT_EQ(checked.error(), "REVIEW_FULL_SOURCE_READING_NOT_OBSERVED");
    }
  }
  EXPECT_EQ(check_review_citations("read in full " + links, partial).error(), "REVIEW_FULL_SOURCE_READING_NOT_OBSERVED");
}

TEST(SupersedeFactualRepairTest, MarksTheRecordAndFreesThePatchedLines) {
  json record{{"status", "NATIVE_BOUND_TEXT_REPAIR_NOT_PROJECT_EXECUTION"}};
  std::vector<std::string> ids{"R3", "R7"};
  supersede_factual_repair(record, ids);
  EXPECT_EQ(record["superseded_by_full_citation_repair"], true);
  EXPECT_TRUE(ids.empty());
  json none;
  ids = {"R1"};
  supersede_factual_repair(none, ids);
  EXPECT_TRUE(none.is_null());
  EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace kavro::vertex::research
