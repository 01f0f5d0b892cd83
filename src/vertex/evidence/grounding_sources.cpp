/*
 * Flattens the chunks of all grounding records into one list of candidate pages, keeping the first
 * chunk of each site key, and orders the list by trust once duplicates are gone.
 */
#include "vertex/evidence/grounding_sources.hpp"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "vertex/evidence/source_trust.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

std::vector<json> grounding_sources_extract(const json& grounding) {
  std::vector<json> sources;
  if (!grounding.is_array()) return sources;
  // Declared outside both loops, so a site found in one record is not listed again for a later
  // one.
  std::set<std::string, std::less<>> keys;
  for (const json& record : grounding) {
    const json& chunks = member(record, "groundingChunks");
    if (!chunks.is_array()) continue;
    for (const json& chunk : chunks) {
      const json& web = member(chunk, "web");
      const auto uri = records::text_of(member(web, "uri"));
      if (!uri || !uri->starts_with("https://")) continue;
      const json& domain = member(web, "domain");
      const json& title = member(web, "title");
      const std::string key(domain.is_string() ? records::text_or_empty(domain)
                            : title.is_string()  ? records::text_or_empty(title)
                                                 : *uri);
      // The first chunk wins even when a later one with the same key points at another page of
      // that site.
      if (!keys.insert(key).second) continue;
      sources.push_back(json{{"domain", key}, {"title", title}, {"uri", *uri}});
    }
  }
  order_web_sources_by_trust(sources);
  return sources;
}

}  // namespace kavro::vertex
