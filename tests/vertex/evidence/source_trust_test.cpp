/*
 * Checks the ranking of web sources by domain and the sorting built on it. A rank of 0 goes first
 * and 2 goes last, and a domain that matches no known marker gets 1 in between. The sort reads the
 * domain field of JSON sources and keeps the input order among equals.
 */
#include "vertex/evidence/source_trust.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The rank comes from markers inside the domain text, so a subdomain such as m.facebook.com is
// matched too.
TEST(SourceTrust, TheDomainAloneGivesTheRank) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"mit.edu", 0},
      {"data.gov.uk", 0},
      {"salud.gob.mx", 0},
      {"ox.ac.uk", 0},
      {"example.org", 0},
      {"WWW.REUTERS.COM", 0},         // case does not matter
      {"bbc.co.uk", 0},
      {"nih.gov", 0},
      {"who.int", 0},
      {"es.wikipedia.org", 0},
      {"nature.com", 0},
      {"students.blog.edu", 0},       // trusted markers are tested first
      {"education.com", 1},           // the dot is part of the marker
      {"example.com", 1},
      {"", 1},
      {"misc.blogspot.com", 2},
      {"reddit.com", 2},
      {"medium.com", 2},
      {"Quora.com", 2},
      {"m.facebook.com", 2},
  };
  for (const auto& [domain, rank] : cases) EXPECT_EQ(source_domain_rank(domain), rank) << domain;
}

// Tags record the input order. A domain that is a number, or is absent, ranks 1 like example.com,
// so 2, 4 and 6 stay in that order between the trusted pair and reddit.com.
TEST(SourceTrust, SourcesAreOrderedStablyByRank) {
  const auto source = [](json domain, int tag) { return json{{"domain", std::move(domain)}, {"tag", tag}}; };
  std::vector<json> sources{source("a.edu", 1), source("example.com", 2), source("reddit.com", 3),
                            source(7, 4),       source("b.gov", 5),        json{{"tag", 6}}};
  order_web_sources_by_trust(sources);
  std::vector<int> tags;
  for (const auto& s : sources) tags.push_back(s["tag"]);
  EXPECT_EQ(tags, (std::vector<int>{1, 5, 2, 4, 6, 3}));

  // Sorting a sorted list must change nothing, so callers may repeat it.
  const auto ordered = sources;
  order_web_sources_by_trust(sources);
  EXPECT_EQ(sources, ordered);
}

}  // namespace
}  // namespace kavro::vertex
