// The candidates a grounded search yields: one per site among its https addresses, keyed by what
// the chunk names the site, the trusted sites first.
#include "vertex/evidence/grounding_sources.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

json chunk(json web) { return json{{"web", std::move(web)}}; }

TEST(GroundingSourcesTest, OneCandidatePerSiteAmongHttpsAddressesTrustedFirst) {
  const json grounding = json::array(
      {json{{"groundingChunks",
             {chunk({{"uri", "https://foro.blogspot.com/a"}, {"domain", "foro.blogspot.com"}, {"title", "Foro"}}),
              chunk({{"uri", "http://plano.example/a"}, {"domain", "plano.example"}}),
              chunk({{"uri", "https://tienda.example/a"}, {"domain", "tienda.example"}, {"title", "Tienda"}}),
              chunk({{"uri", "https://tienda.example/b"}, {"domain", "tienda.example"}, {"title", "Otra"}})}}},
       json{{"webSearchQueries", {"q"}}},
       json{{"groundingChunks",
             {chunk({{"uri", "https://x.example/1"}, {"title", "Sin dominio"}}),
              chunk({{"uri", "https://y.example/2"}, {"domain", 7}}),
              chunk({{"uri", 3}, {"domain", "z.example"}}),
              chunk({{"uri", "https://ministerio.gob.es/p"}, {"domain", "ministerio.gob.es"}})}}}});
  const std::vector<json> expected{
      {{"domain", "ministerio.gob.es"}, {"title", nullptr}, {"uri", "https://ministerio.gob.es/p"}},
      {{"domain", "tienda.example"}, {"title", "Tienda"}, {"uri", "https://tienda.example/a"}},
      {{"domain", "Sin dominio"}, {"title", "Sin dominio"}, {"uri", "https://x.example/1"}},
      {{"domain", "https://y.example/2"}, {"title", nullptr}, {"uri", "https://y.example/2"}},
      {{"domain", "foro.blogspot.com"}, {"title", "Foro"}, {"uri", "https://foro.blogspot.com/a"}},
  };
  EXPECT_EQ(grounding_sources_extract(grounding), expected);
}

TEST(GroundingSourcesTest, AnythingButAListOfRecordsGivesNoCandidate) {
  for (const json& value : {json(nullptr), json("https://a.example"), json::object(), json::array({1, "x"}),
                            json::array({json{{"groundingChunks", "no"}}})}) {
    EXPECT_TRUE(grounding_sources_extract(value).empty()) << value.dump();
  }
}

}  // namespace
}  // namespace kavro::vertex
