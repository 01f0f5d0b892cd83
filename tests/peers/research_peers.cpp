#include "peers/research_peers.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace kavro::peers {

ScriptedAnswer said(std::string text) { return model_stream({model_chunk({text_part(std::move(text))}, "STOP", 50)}); }

ResearchPeers::ResearchPeers(std::string principal, std::size_t pages_served) : fake(std::move(principal)) {
  std::string paragraph;
  for (int i = 0; i < 10; ++i) paragraph += "El goteo ahorra un 40% de agua en balcones con goteros de 2 litros por hora. ";
  const auto page = [paragraph](std::string title, bool served) {
    return [paragraph, title, served](const ReceivedRequest&) {
      if (!served) return ScriptedAnswer::text(404, "text/html", "no");
      return ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                  "<html><head><title>" + title + "</title></head><body><p>" + paragraph +
                                      "</p></body></html>");
    };
  };
  site.route("a", "GET", "/a", page("Guía a", pages_served >= 1));
  site.route("b", "GET", "/b", page("Guía b", pages_served >= 2));
  site.route("redirect", "GET", "/grounding-api-redirect/abc", [](const ReceivedRequest&) {
    ScriptedAnswer moved = ScriptedAnswer::text(302, "text/plain", "");
    moved.headers.emplace_back("Location", "https://docs.example/b");
    return moved;
  });
  site.start();
  fake.peer().enqueue_matching("generate", body_contains("Para investigar esto a fondo"), said("riego por goteo en balcones"));
  fake.peer().enqueue_matching(
      "generate", body_contains("Busca fuentes primarias"),
      model_stream({model_chunk({text_part("Candidatos.")}, "STOP", 50,
                                {grounding_chunk("https://news.example/a", "news.example", "Guía a"),
                                 grounding_chunk(std::string(kResearchRedirectLink), "docs.example", "Guía b")})}));
}

std::map<std::string, std::string> ResearchPeers::host_map_entries() const {
  auto hosts = fake.host_map_entries();
  hosts["news.example"] = site.base_url();
  hosts["docs.example"] = site.base_url();
  hosts["vertexaisearch.cloud.google.com"] = site.base_url();
  return hosts;
}

void ResearchPeers::script_document(const std::vector<std::string>& sections) {
  nlohmann::json design = nlohmann::json::array();
  for (const char* heading : {"Cuánto ahorra", "Qué comprar", "Cómo montarlo"}) design.push_back({{"heading", heading}});
  fake.peer().enqueue_matching("generate", body_contains("estructura de este documento"),
                               said(nlohmann::json{{"sections", design}, {"title", "Riego en balcones"}}.dump()));
  for (const std::string& section : sections) {
    fake.peer().enqueue_matching("generate", body_contains("Escribe AHORA SOLO la secci"), said(section));
  }
}

void ResearchPeers::script_clean_review(std::string chat) {
  fake.peer().enqueue_matching("generate", body_contains("Estas frases de un informe"), said("[]"));
  fake.peer().enqueue_matching("generate", body_contains("adversarial factual"), said("{\"issues\": []}"));
  fake.peer().enqueue_matching("generate", body_contains("Escribe el mensaje de chat"), said(std::move(chat)));
}

}  // namespace kavro::peers
