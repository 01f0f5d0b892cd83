// The candidates a grounded search yields: one per site among its https addresses, keyed by what
// the chunk names the site, the trusted sites first.
#include "vertex/evidence/grounding_sources.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

json chunk(json web) { return json{{"web", std::move(web)}}; }

// Chunks pass through three steps: the address must be an https string, the first chunk of each
// key is kept, and the survivors are ordered by trust. Within a trust level, the order of arrival
// holds.
TEST(GroundingSourcesTest, OneCandidatePerSiteAmongHttpsAddressesTrustedFirst) {
  // The chunks are spread over two records, with one that has no groundingChunks between them, so
  // ordering has to work across the whole list. The most trusted site comes last and the least
  // trusted first, which makes the sort visible.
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
  // ministerio.gob.es moves from last to first and foro.blogspot.com from first to last; the three
  // sites between them keep their order. The key is the domain, else the title, else the address:
  // the domain 7 is not text and that chunk has no title, so its address stands in. A missing
  // title is written as null.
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
  // Covers null, a string, an object, a list of non-objects, and a record whose groundingChunks is
  // not a list. Each gives an empty result rather than an exception.
  for (const json& value : {json(nullptr), json("https://a.example"), json::object(), json::array({1, "x"}),
                            json::array({json{{"groundingChunks", "no"}}})}) {
    EXPECT_TRUE(grounding_sources_extract(value).empty()) << value.dump();
  }
}

// A null argument leaves the member out instead of writing null, so these chunks test absence,
// where the case above tests wrong types.
json web_chunk(json uri, json domain, json title) {
  json web = json::object();
  if (!uri.is_null()) web["uri"] = uri;
  if (!domain.is_null()) web["domain"] = domain;
  if (!title.is_null()) web["title"] = title;
  return {{"web", web}};
}

TEST(GroundingSourcesTest, SchemeIsMatchedAsWrittenAndTheFirstChunkOfAKeyWins) {
  const json groundings = json::array({
      {{"groundingChunks",
        json::array({web_chunk("http://plain.example/a", "plain.example", "P"),
                     web_chunk("HTTPS://caps.example/a", "caps.example", "C"),
                     web_chunk("https://foro.blogspot.com/x", "foro.blogspot.com", "Foro"),
                     web_chunk("https://tienda.example/1", "tienda.example", nullptr),
                     web_chunk("https://tienda.example/2", "tienda.example", "Otra"),
                     web_chunk("https://sin-dominio.example/1", nullptr, "Guía"),
                     web_chunk("https://sin-dominio.example/2", nullptr, "Guía"),
                     web_chunk("https://solo-uri.example/", nullptr, nullptr), json("no es objeto")})}},
      json("sin lista"),
      {{"groundingChunks", json::array({web_chunk("https://www.nih.gov/salud", "nih.gov", "NIH")})}},
  });
  // tienda.example keeps the null title of its first chunk: the later chunk's "Otra" is not used
  // to fill the gap. nih.gov comes first although it arrived last, after a list entry that is not
  // an object.
  const std::vector<json> expected{
      {{"domain", "nih.gov"}, {"title", "NIH"}, {"uri", "https://www.nih.gov/salud"}},
      {{"domain", "tienda.example"}, {"title", nullptr}, {"uri", "https://tienda.example/1"}},
      {{"domain", "Guía"}, {"title", "Guía"}, {"uri", "https://sin-dominio.example/1"}},
      {{"domain", "https://solo-uri.example/"}, {"title", nullptr}, {"uri", "https://solo-uri.example/"}},
      {{"domain", "foro.blogspot.com"}, {"title", "Foro"}, {"uri", "https://foro.blogspot.com/x"}},
  };
  EXPECT_EQ(grounding_sources_extract(groundings), expected);
}

}  // namespace
}  // namespace kavro::vertex
