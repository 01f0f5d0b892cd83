#pragma once
// The peers of a deep-research turn: the fake cloud service that plans and grounds the search and
// writes the report, and a loopback site standing in for the pages it finds. The search grounds
// two candidates: a page of news.example and a grounding-redirect link that leads to a page of
// docs.example; the first `pages_served` of them can be read.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "peers/cloud_fake.hpp"
#include "peers/scripted_peer.hpp"

namespace kavro::peers {

inline constexpr std::string_view kResearchRedirectLink =
    "https://vertexaisearch.cloud.google.com/grounding-api-redirect/abc";

// A model stream that says `text` and stops.
ScriptedAnswer said(std::string text);

struct ResearchPeers {
  ScriptedPeer site;
  CloudFake fake;

  ResearchPeers(std::string principal, std::size_t pages_served);

  // The cloud's hosts and the sites', for a client's host map.
  std::map<std::string, std::string> host_map_entries() const;

  // The document's design ("Riego en balcones" in three sections) and its sections as the model
  // writes them.
  void script_document(const std::vector<std::string>& sections);
  // The citation check and the fact audit finding nothing, and the chat message `chat`.
  void script_clean_review(std::string chat);
};

}  // namespace kavro::peers
