// A web search in a chat turn, through the real command host (build/kavro-host): the model asks
// for a search, the fake cloud service's search step attributes two pages of sites on a loopback
// peer, the agent reads them itself, and the model then asks for a further range of one of them,
// served from what was read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::host_request;
using ::kavro::testing::TempDir;

// Pinned because operation ids contain the time: the test can then write the id of the first read
// into the model's script before the host runs.
constexpr std::uint64_t kSearchNow = 1'760'000'000'000;

// The `response` of the last call named `name` in the requests sent to the model.
json last_function_response(const peers::CloudFake& fake, std::string_view name) {
  // Each match overwrites the one before, so the latest response wins even when later requests
  // repeat earlier ones. A name that was never answered gives null.
  json found;
  for (const auto& request : fake.peer().received("generate")) {
    const json body = json::parse(request.body);
    for (const json& content : body["contents"]) {
      for (const json& part : content["parts"]) {
        if (part.contains("functionResponse") && part["functionResponse"]["name"] == name) {
          found = part["functionResponse"]["response"];
        }
      }
    }
  }
  return found;
}

// The model is scripted in four steps: ask for a search, name the pages in the search step, ask
// for a range of one page, then answer. The last three are matched on the request body, so each is
// given only once the host has sent the expected text.
TEST(SearchHostTest, ASearchInAComparisonTurnHasItsPagesReadAndFurtherRangesServedFromThem) {
  TempDir home;
  ::kavro::testing::write_consented_chat(home.path());
  peers::ScriptedPeer site;
  site.route("page", "GET", "/p/.*", [](const peers::ReceivedRequest& request) {
    // substr(3) drops "/p/", so "/p/norte" gives "norte". The padding makes the page far longer
    // than the 40 characters asked for later, so the excerpt has to be a real cut.
    std::string text = "Horario de " + request.path.substr(3) + ". ";
    while (text.size() < 1'200) text += "El muelle abre a las ocho y cierra a las veinte. ";
    return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                       "<html><head><title>Puerto " + request.path.substr(3) +
                                           "</title></head><body><p>" + text + "</p></body></html>");
  });
  site.start();

  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                      {peers::call_part("kavro_search", {{"query", "horarios de los puertos"}})}, "STOP",
                                      40)}));
  // The south page is attributed first and the north one second, the reverse of the order expected
  // in the result, so the host has to reorder them.
  fake.peer().enqueue_matching(
      "generate", peers::body_contains("Busca fuentes primarias pertinentes para esta consulta: horarios de los puertos"),
      peers::model_stream({peers::model_chunk(
          {peers::text_part("1. Puerto norte — https://puertos.gob.example/p/norte")}, "STOP", 25,
          {peers::grounding_chunk("https://tarifas.example/p/sur", "tarifas.example", "Sur"),
           peers::grounding_chunk("https://puertos.gob.example/p/norte", "puertos.gob.example", "Norte")})}));
  // The two reads start together: the first recorded is one of them.
  const std::string first_read = "op-" + std::to_string(kSearchNow) + "-0";
  fake.peer().enqueue_matching(
      "generate", peers::body_contains("SEARCH_OBSERVED_NOT_SOURCE_READ"),
      peers::model_stream({peers::model_chunk(
          {peers::call_part("kavro_source", {{"operation_id", first_read}, {"start", 0}, {"limit", 40}})}, "STOP",
          50)}));
  // Needs the excerpt's coverage label in the request, so the final text is given only after the
  // cached range has reached the model.
  fake.peer().enqueue_matching("generate", peers::body_contains("CACHED_OBSERVED_SOURCE_EXCERPT_NO_NEW_NETWORK"),
                               peers::model_stream({peers::model_chunk(
                                   {peers::text_part("Ambos puertos abren de ocho a veinte.")}, "STOP", 60)}));

  auto hosts = fake.host_map_entries();
  // Both site names lead to the same loopback peer, so its request count covers the two pages
  // together.
  hosts["tarifas.example"] = site.base_url();
  hosts["puertos.gob.example"] = site.base_url();
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", hosts}, {"dialogs", {"yes"}}, {"now_ms", kSearchNow}}.dump();
  HostSession host(options);
  // Sent before the message so that the turn runs in the mode it sets.
  ASSERT_TRUE(host.call(host_request("mode", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}}))
                  .contains("ok"));
  const json answer = host.call(host_request("send", "vertex_send",
                                             {{"id", "c1"},
                                              {"message", "Compara los horarios de los puertos norte y sur"},
                                              {"onEvent", {{"$channel", "ev"}}},
                                              {"locale", "es"}}));
  // What the person saw of the search and the reading.
  for (const std::string stage : {"Buscando: horarios de los puertos", "Leyendo puertos.gob.example, tarifas.example",
                                  "Leí https://puertos.gob.example/p/norte.", "Leí https://tarifas.example/p/sur."}) {
    // The channel is tested first, and `message` is read only on lines that belong to "ev", since
    // other lines may lack it.
    host.wait_line([&stage](const json& line) {
      return line.value("channel", "") == "ev" && line["message"].value("stage", "") == stage;
    });
  }
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Ambos puertos abren de ocho a veinte.");
  // One operation for each page. The later range reuses the id of a read and adds none.
  ASSERT_EQ(answer["ok"]["operations"].size(), 2u) << answer.dump();
  // A single grounding entry, although the search step attributed two pages.
  EXPECT_EQ(answer["ok"]["grounding"].size(), 1u);

  const json search = last_function_response(fake, "kavro_search");
  EXPECT_EQ(search["status"], "SEARCH_OBSERVED_NOT_SOURCE_READ") << search.dump();
  // Stops the test on any other size, because both pages are indexed below.
  ASSERT_EQ(search["already_read_by_kavro"].size(), 2u) << search.dump();
  // The trusted site first.
  const json& pages = search["already_read_by_kavro"];
  EXPECT_EQ(pages[0]["domain"], "puertos.gob.example");
  EXPECT_EQ(pages[0]["url"], "https://puertos.gob.example/p/norte");
  EXPECT_EQ(pages[0]["title"], "Puerto norte");
  // The page's title comes before its paragraph in the extracted text, separated by a space.
  EXPECT_TRUE(pages[0]["text"].get<std::string>().starts_with("Puerto norte Horario de norte.")) << pages[0].dump();
  EXPECT_EQ(pages[1]["domain"], "tarifas.example");
  EXPECT_EQ(search["pages_blocked"], 0);
  // Either page may hold the first id, depending on which read was recorded first. If neither
  // does, this picks the second page and the next check fails.
  const json& page = pages[0]["operation_id"] == first_read ? pages[0] : pages[1];
  EXPECT_EQ(page["operation_id"], first_read);

  const json excerpt = last_function_response(fake, "kavro_source");
  EXPECT_EQ(excerpt["operation_id"], first_read) << excerpt.dump();
  // The range starts at 0 with a limit of 40. For the north page that is "Puerto norte Horario de
  // norte. El muelle".
  EXPECT_EQ(excerpt["text"], page["text"].get<std::string>().substr(0, 40));
  EXPECT_EQ(excerpt["coverage"], "CACHED_OBSERVED_SOURCE_EXCERPT_NO_NEW_NETWORK");
  // Each page was fetched once; the further range came from what was read.
  EXPECT_EQ(site.received("page").size(), 2u);
}

}  // namespace
}  // namespace kavro::vertex
