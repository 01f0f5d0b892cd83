#include "vertex/research/research_sources.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

json chunk(json uri, json domain, json title) {
  json web = json::object();
  if (!uri.is_null()) web["uri"] = uri;
  if (!domain.is_null()) web["domain"] = domain;
  if (!title.is_null()) web["title"] = title;
  return {{"web", web}};
}

TEST(GroundingSourcesExtractTest, KeepsSecurePagesOncePerNameKeyTrustedFirst) {
  const std::vector<json> groundings{
      {{"groundingChunks",
        json::array({chunk("http://plain.example/a", "plain.example", "P"),
                     chunk("HTTPS://caps.example/a", "caps.example", "C"),
                     chunk("https://foro.blogspot.com/x", "foro.blogspot.com", "Foro"),
                     chunk("https://tienda.example/1", "tienda.example", nullptr),
                     chunk("https://tienda.example/2", "tienda.example", "Otra"),
                     chunk("https://sin-dominio.example/1", nullptr, "Guía"),
                     chunk("https://sin-dominio.example/2", nullptr, "Guía"),
                     chunk("https://solo-uri.example/", nullptr, nullptr), json("no es objeto")})}},
      json("sin lista"),
      {{"groundingChunks", json::array({chunk("https://www.nih.gov/salud", "nih.gov", "NIH")})}},
  };
  const std::vector<json> expected{
      {{"domain", "nih.gov"}, {"title", "NIH"}, {"uri", "https://www.nih.gov/salud"}},
      {{"domain", "tienda.example"}, {"title", nullptr}, {"uri", "https://tienda.example/1"}},
      {{"domain", "Guía"}, {"title", "Guía"}, {"uri", "https://sin-dominio.example/1"}},
      {{"domain", "https://solo-uri.example/"}, {"title", nullptr}, {"uri", "https://solo-uri.example/"}},
      {{"domain", "foro.blogspot.com"}, {"title", "Foro"}, {"uri", "https://foro.blogspot.com/x"}},
  };
  EXPECT_EQ(grounding_sources_extract(groundings), expected);
}

TEST(ResearchTitleFromRequestTest, TakesTheTopicAfterTheFirstMarkerFound) {
  struct Case {
    std::string request;
    std::string title;
  };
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
