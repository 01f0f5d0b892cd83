/*
 * Scripts both sides of a research turn: model answers queued on the fake cloud service, and web
 * pages served by a second loopback peer. The constructors register the pages and redirects, start
 * the site and queue the first planning and search answers. The later script_ methods only add
 * model answers. Those answers are picked by a phrase in the request body, so each kind of prompt
 * gets its own reply. The host list gathered during construction is what later sends the sites'
 * names to the local peer.
 */
#include "peers/research_peers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace kavro::peers {

// One event carries the whole text, the STOP reason and a total of 50 tokens.
ScriptedAnswer said(std::string text) { return model_stream({model_chunk({text_part(std::move(text))}, "STOP", 50)}); }

namespace {

// A page of the site: ten sentences on drip watering under `title`, or 404 when not served.
ScriptedPeer::Fallback site_page(std::string title, bool served) {
  // The page text is built once, when the route is registered, and captured by value, so each
  // request gets the same bytes.
  std::string paragraph;
  for (int i = 0; i < 10; ++i) paragraph += "El goteo ahorra un 40% de agua en balcones con goteros de 2 litros por hora. ";
  return [paragraph, title = std::move(title), served](const ReceivedRequest&) {
    if (!served) return ScriptedAnswer::text(404, "text/html", "no");
    return ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                "<html><head><title>" + title + "</title></head><body><p>" + paragraph +
                                    "</p></body></html>");
  };
}

}  // namespace

// `pages_served` counts from the front: 0 makes both pages answer 404, 1 serves only /a, and 2 or
// more serves both. The redirect answers 302 in every case, so with 1 a client follows it and then
// meets the 404.
ResearchPeers::ResearchPeers(std::string principal, std::size_t pages_served) : fake(std::move(principal)) {
  site.route("a", "GET", "/a", site_page("Guía a", pages_served >= 1));
  site.route("b", "GET", "/b", site_page("Guía b", pages_served >= 2));
  site.route("redirect", "GET", "/grounding-api-redirect/abc", [](const ReceivedRequest&) {
    ScriptedAnswer moved = ScriptedAnswer::text(302, "text/plain", "");
    // The target is the public address, not the loopback one, so the client must look up
    // docs.example in its host map again to reach /b.
    moved.headers.emplace_back("Location", "https://docs.example/b");
    return moved;
  });
  site.start();
  hosts_ = {"news.example", "docs.example", "vertexaisearch.cloud.google.com"};
  grounding_ = {grounding_chunk("https://news.example/a", "news.example", "Guía a"),
                grounding_chunk(std::string(kResearchRedirectLink), "docs.example", "Guía b")};
  script_search("riego por goteo en balcones", grounding_);
}

ResearchPeers::ResearchPeers(std::string principal, std::vector<ResearchPage> pages, std::size_t grounded)
    : fake(std::move(principal)) {
  for (const ResearchPage& page : pages) {
    // The host doubles as the route name, so a test can count the requests to one page by its
    // host.
    site.route(page.host, "GET", page.path, site_page(page.title, true));
    if (page.redirected) {
      site.route("redirect-" + page.host, "GET", "/grounding-api-redirect/" + page.host,
                 [address = page.address()](const ReceivedRequest&) {
                   ScriptedAnswer moved = ScriptedAnswer::text(302, "text/plain", "");
                   moved.headers.emplace_back("Location", address);
                   return moved;
                 });
      // Several redirected pages add this host more than once. That does no harm, since
      // host_map_entries() writes into a map by host.
      hosts_.push_back("vertexaisearch.cloud.google.com");
    }
    hosts_.push_back(page.host);
    grounding_.push_back(grounding_chunk(page.link(), page.host, page.title));
  }
  site.start();
  // `grounded` is clamped to the number of pages, which also makes the SIZE_MAX default mean all
  // of them. With three pages and `grounded` 1 this search gives only the first, while grounding_
  // keeps all three for script_search_again().
  script_search("riego por goteo en huertos",
                {grounding_.begin(), grounding_.begin() + static_cast<std::ptrdiff_t>(std::min(grounded, grounding_.size()))});
}

void ResearchPeers::script_search_again() { script_search("goteo en huertos pequeños", grounding_); }

// Queues a pair: the planning prompt gets the query, and the search prompt gets a short text with
// the grounding chunks attached. The phrases tell the two apart, although both arrive on the
// "generate" route.
void ResearchPeers::script_search(std::string query, std::vector<nlohmann::json> grounding) {
  fake.peer().enqueue_matching("generate", body_contains("Para investigar esto a fondo"), said(std::move(query)));
  fake.peer().enqueue_matching("generate", body_contains("Busca fuentes primarias"),
                               model_stream({model_chunk({text_part("Candidatos.")}, "STOP", 50, std::move(grounding))}));
}

std::map<std::string, std::string> ResearchPeers::host_map_entries() const {
  auto hosts = fake.host_map_entries();
  // The site's entries are written last, so they win over a cloud entry for the same host.
  for (const std::string& host : hosts_) hosts[host] = site.base_url();
  return hosts;
}

// The design always has three headings, however many `sections` are given, so a caller that wants
// a full document passes three.
void ResearchPeers::script_document(const std::vector<std::string>& sections) {
  nlohmann::json design = nlohmann::json::array();
  for (const char* heading : {"Cuánto ahorra", "Qué comprar", "Cómo montarlo"}) design.push_back({{"heading", heading}});
  fake.peer().enqueue_matching("generate", body_contains("estructura de este documento"),
                               said(nlohmann::json{{"sections", design}, {"title", "Riego en balcones"}}.dump()));
  for (const std::string& section : sections) {
    // All sections share one phrase, and the peer tries matching answers in the order they were
    // queued. The phrase stops before an accented letter, so the match does not depend on how that
    // letter is encoded in the body.
    fake.peer().enqueue_matching("generate", body_contains("Escribe AHORA SOLO la secci"), said(section));
  }
}

// Each check gets an empty result in its own shape, a bare array for the citations and an object
// with an empty "issues" list for the audit.
void ResearchPeers::script_clean_review(std::string chat) {
  fake.peer().enqueue_matching("generate", body_contains("Estas frases de un informe"), said("[]"));
  fake.peer().enqueue_matching("generate", body_contains("adversarial factual"), said("{\"issues\": []}"));
  fake.peer().enqueue_matching("generate", body_contains("Escribe el mensaje de chat"), said(std::move(chat)));
}

}  // namespace kavro::peers
