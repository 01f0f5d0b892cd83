/*
 * Checks two independent helpers: one turns a request into a report title, the other divides a
 * size budget among pages.
 */
#include "vertex/research/research_sources.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex::research {
namespace {

TEST(ResearchTitleFromRequestTest, TakesTheTopicAfterTheFirstMarkerFound) {
  struct Case {
    std::string request;
    std::string title;
  };
  // Markers match in any case and the topic is trimmed. In "Precio de casas sobre él" the whole
  // request stays as the title. The ß becomes SS when capitalised, and long topics stop at 90
  // characters.
  const std::vector<Case> cases{
      {"Investiga a fondo sobre riego por goteo", "Investigación: Riego por goteo"},
      {"Quiero un informe ACERCA DE  ñandúes ", "Investigación: Ñandúes"},
      {"Precio de casas sobre él", "Investigación: Precio de casas sobre él"},
      {"hola", "Investigación: Hola"},
      {"", "Investigación: "},
      {"datos sobre ßtraße", "Investigación: SStraße"},
      {"todo sobre " + std::string(100, 'x'), "Investigación: X" + std::string(89, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(research_title_from_request(c.request), c.title);
  }
}

TEST(FairSourceBudgetTest, GivesSmallPagesWholeAndSplitsTheRestFairly) {
  struct Case {
    std::vector<std::uint64_t> sizes;
    std::uint64_t budget;
    std::vector<std::uint64_t> allowances;
  };
  // The 50,000 page fits whole, leaving 150,000 for two pages, 75,000 each. For three equal pages,
  // 200,000 / 3 gives 66,666, and the other 133,334 splits into 66,667 twice. Results keep the
  // input order.
  const std::vector<Case> cases{
      {{50'000, 500'000, 500'000}, 200'000, {50'000, 75'000, 75'000}},
      {{100'000, 100'000, 100'000}, 200'000, {66'666, 66'667, 66'667}},
      {{10, 20, 30}, 200'000, {10, 20, 30}},
      {{500'000, 50'000}, 200'000, {150'000, 50'000}},
      {{}, 200'000, {}},
      {{5, 5}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fair_source_budget(c.sizes, c.budget), c.allowances);
  }
}

}  // namespace
}  // namespace kavro::vertex::research
