#pragma once
// The peers of a deep-research turn: the fake cloud service that plans and grounds the search and
// writes the report, and a loopback site standing in for the pages it finds. By default the search
// grounds two candidates: a page of news.example and a grounding-redirect link that leads to a
// page of docs.example, of which the first `pages_served` can be read; or it grounds the first
// `grounded` of the pages given, each readable, and a later search all of them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_fake.hpp"
#include "peers/scripted_peer.hpp"

namespace kavro::peers {

inline constexpr std::string_view kResearchRedirectLink =
    "https://vertexaisearch.cloud.google.com/grounding-api-redirect/abc";

// A model stream that says `text` and stops.
ScriptedAnswer said(std::string text);

// A page the search grounds: https://<host><path>, under `title`; with `redirected`, the search
// gives the service's grounding-redirect link to it instead, as the real search does.
struct ResearchPage {
  std::string host;
  std::string path;
  std::string title;
  bool redirected = false;
  std::string address() const { return "https://" + host + path; }
  std::string link() const {
    return redirected ? "https://vertexaisearch.cloud.google.com/grounding-api-redirect/" + host : address();
  }
};

struct ResearchPeers {
  ScriptedPeer site;
  CloudFake fake;

  ResearchPeers(std::string principal, std::size_t pages_served);
  ResearchPeers(std::string principal, std::vector<ResearchPage> pages, std::size_t grounded = SIZE_MAX);

  // The cloud's hosts and the sites', for a client's host map.
  std::map<std::string, std::string> host_map_entries() const;

  // One more planning and search, grounding every page given.
  void script_search_again();

  // The document's design ("Riego en balcones" in three sections) and its sections as the model
  // writes them.
  void script_document(const std::vector<std::string>& sections);
  // The citation check and the fact audit finding nothing, and the chat message `chat`.
  void script_clean_review(std::string chat);

 private:
  // The planning answer `query` and its search grounding `grounding`.
  void script_search(std::string query, std::vector<nlohmann::json> grounding);

  std::vector<std::string> hosts_;
  std::vector<nlohmann::json> grounding_;
};

}  // namespace kavro::peers
