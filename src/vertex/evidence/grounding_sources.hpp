#pragma once
// The pages a grounded web search points at, as candidates to read: one record per site among
// the search's attributed https addresses, the most trusted sites first. Pure; any thread.
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// For every record of `grounding` (a list of the search's grounding records) and every chunk of
// its "groundingChunks" whose web "uri" is a text beginning "https://": the chunk's key is its web
// "domain" when that is a text, else its web "title" when that is a text, else the uri. The first
// chunk of each key gives {"domain": the key, "title": the web title or null, "uri"}; the records
// keep the chunks' order, then are ordered stably by the trust rank of their "domain". Anything
// that is not a list of such records gives no candidate.
std::vector<nlohmann::json> grounding_sources_extract(const nlohmann::json& grounding);

}  // namespace kavro::vertex
