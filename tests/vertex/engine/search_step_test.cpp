// Web searches inside a turn, against the scripted cloud fake: which searches are made, what the
// search call is sent, what is recorded, and when the pages found are read by the agent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <thread>

#include "common/http/host_map.hpp"
#include "flow_control/grants.hpp"
#include "peers/scripted_peer.hpp"
#include "vertex/engine/search_step.hpp"
#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

// Runs turns in which the model calls kavro_search and checks which calls become requests, what
// the model gets back, what the ledger and journal record, and whether the pages found are
// fetched. Searches and the turn's own rounds reach the same "generate" endpoint of the fake, so
// this marker both routes the scripted search answers and separates the two kinds of request
// afterwards. Pages come from a loopback site that the host map places behind two example hosts.
// Blocking jobs run on threads owned by the fixture, which joins them at teardown.
constexpr const char* kSearchCall = "Busca fuentes primarias";

// The function responses of the turn's second round, in call order.
std::vector<json> second_round_responses(const std::vector<json>& round_bodies) {
  std::vector<json> out;
  // The list must hold only the turn's own rounds. Searches are sent between the first and second
  // rounds, so in an unfiltered list index 1 would be a search request.
  for (const json& part : round_bodies.at(1)["contents"].back()["parts"]) out.push_back(part["functionResponse"]);
  return out;
}

class SearchStepTest : public TurnFixture {
 protected:
  void SetUp() override {
    // Any path under /p/ is a page titled with its own path, so tests can invent addresses without
    // adding routes.
    site_.route("page", "GET", "/p/.*", [](const peers::ReceivedRequest& request) {
      // The sentence is 49 bytes long, so 19 repeats give 931 bytes, the first length that reaches
      // 900.
      std::string text;
      while (text.size() < 900) text += "Los precios del puerto subieron un 3 por ciento. ";
      return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                         "<html><head><title>" + request.path + "</title></head><body><p>" + text +
                                             "</p></body></html>");
    });
    site_.start();
    auto map = common::http::HostMap::make({{"uno.example.org", site_.base_url()}, {"dos.example", site_.base_url()}});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // host map.
    ASSERT_TRUE(map.has_value()) << map.error();
    runtime_->host_map = std::make_shared<const common::http::HostMap>(std::move(*map));
    // Each job gets its own thread. The vector has no lock, so jobs must not be posted from two
    // threads at once.
    inputs_.post_blocking = [this](std::function<void()> job) { workers_.emplace_back(std::move(job)); };
  }

  // Destroying a jthread joins it. Members are destroyed in reverse order, so without this call
  // site_ would go before workers_ while a job might still be using it.
  void TearDown() override { workers_.clear(); }

  // Every search call answers with `content` and these grounding chunks.
  void searches_answer(std::string content, std::vector<json> chunks) {
    // The final true keeps the answer in place for later searches, since one turn may make three.
    // Each search reports 30 tokens, which the totals below rely on.
    fake_.peer().enqueue_matching(
        "generate", peers::body_contains(kSearchCall),
        peers::model_stream({peers::model_chunk({peers::text_part(std::move(content))}, "STOP", 30, std::move(chunks))}),
        true);
  }

  // The generate requests of the turn's own rounds, and of its searches.
  std::vector<json> bodies(bool searches) const {
    std::vector<json> out;
    for (const json& body : generate_bodies()) {
      // A search has the marker and a single content. Both tests are needed: a first round can
      // also have one content, and a longer conversation that holds the marker is still a round.
      // Comparing with the flag returns either the searches or everything else.
      if ((body.dump().find(kSearchCall) != std::string::npos &&
           body["contents"].size() == 1) == searches) {
        out.push_back(body);
      }
    }
    return out;
  }

  std::vector<std::string> search_stages() const {
    std::vector<std::string> out;
    for (const json& event : events()) {
      const std::string stage = event.value("stage", "");
      // Events without a stage read as empty and drop out. The prefix stays in the result, so the
      // expected values include it.
      if (stage.starts_with("Buscando: ")) out.push_back(stage);
    }
    return out;
  }

  // The ledger's search records.
  std::vector<json> search_ledger() const {
    std::vector<json> out;
    for (const json& record : ledger_) {
      if (record.value("purpose", "") == "SOURCE_DISCOVERY") out.push_back(record);
    }
    return out;
  }

  std::vector<std::jthread> workers_;
  peers::ScriptedPeer site_;
};

TEST_F(SearchStepTest, ThreeSearchesATurnAndOnlyQueriesThatAreBoundedAndFreeOfCredentials) {
  user_says("¿Qué horario tiene el puerto?");
  searches_answer("Candidatos: https://uno.example.org/p/horario", {peers::grounding_chunk("https://uno.example.org/p/horario", "uno.example.org", "Horario")});
  const std::string q500(500, 'q');
  // Of seven calls, three are sent: the 500-character query, the padded one and "horario puerto
  // domingo". Those of 501 characters, of blanks only and with a credential are refused without
  // using up the allowance, or the fifth and sixth would not go out. The seventh is well formed
  // but comes after three searches.
  answer(model_turn({call_part("kavro_search", {{"query", q500}}),
                     call_part("kavro_search", {{"query", std::string(501, 'q')}}),
                     call_part("kavro_search", {{"query", "   "}}),
                     call_part("kavro_search", {{"query", "horario api_key=abc123"}}),
                     call_part("kavro_search", {{"query", "  horario puerto  "}}),
                     call_part("kavro_search", {{"query", "horario puerto domingo"}}),
                     call_part("kavro_search", {{"query", "horario puerto festivos"}})}));
  answer(model_turn({text_part("Abre de 8 a 20.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();

  const std::vector<std::string> statuses_expected{
      "SEARCH_OBSERVED_NOT_SOURCE_READ", "NOT_DISPATCHED", "NOT_DISPATCHED", "NOT_DISPATCHED",
      "SEARCH_OBSERVED_NOT_SOURCE_READ", "SEARCH_OBSERVED_NOT_SOURCE_READ", "NOT_DISPATCHED"};
  const auto responses = second_round_responses(bodies(false));
  ASSERT_EQ(responses.size(), statuses_expected.size());
  for (std::size_t i = 0; i < responses.size(); ++i) {
    EXPECT_EQ(responses[i]["name"], "kavro_search");
    EXPECT_EQ(responses[i]["response"]["status"], statuses_expected[i]) << i;
    if (statuses_expected[i] == "NOT_DISPATCHED") {
      // One error text covers every reason for refusal, so the status and position alone do not
      // tell which rule applied.
      EXPECT_EQ(responses[i]["response"]["error"], "Búsqueda fuera del alcance o límite de tres refinamientos");
    }
  }
  // A stage is shown only for a search that is sent, with the query trimmed: "  horario puerto  "
  // appears as "horario puerto".
  EXPECT_EQ(search_stages(), (std::vector<std::string>{"Buscando: " + q500, "Buscando: horario puerto",
                                                       "Buscando: horario puerto domingo"}));

  // Each search call carries the instruction alone, at LOW, with the search as its only tool.
  const auto searches = bodies(true);
  // Index 1 here is the fifth call, the second one sent; in the responses the same search has
  // index 4.
  ASSERT_EQ(searches.size(), 3u);
  EXPECT_EQ(searches[1]["contents"],
            json::array({json{{"role", "user"},
                              {"parts", {{{"text", std::string(kSearchInstructionOpening) + "horario puerto" +
                                                       std::string(kSearchInstructionClosing)}}}}}}));
  EXPECT_EQ(searches[1]["tools"], (json::array({json{{"googleSearch", json::object()}}}))) << searches[1].dump();
  EXPECT_EQ(searches[1]["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW") << searches[1].dump();

  // The answer keeps what was suggested apart from what was attributed; nothing was read.
  const json& observed = responses[4]["response"];
  EXPECT_EQ(observed["candidates"], "Candidatos: https://uno.example.org/p/horario");
  EXPECT_EQ(observed["candidate_coverage"], "BOUNDED_LIST_NOT_SOURCE_CONTENT");
  EXPECT_EQ(observed["already_read_by_kavro"], json::array());
  EXPECT_EQ(observed["pages_blocked"], 0);
  EXPECT_EQ(observed["grounding"].size(), 1u);
  EXPECT_EQ(observed["interpretation"], std::string(kSearchInterpretation));
  // The message is a plain question, so the page found is passed on as a candidate and the site
  // gets no request.
  EXPECT_TRUE(site_.received().empty());

  // Three ledger records, three journal events, three grounding entries in the turn's answer, and
  // every search's tokens counted.
  const auto searches_logged = search_ledger();
  ASSERT_EQ(searches_logged.size(), 3u);
  // The record is compared whole and holds the trimmed query. The outer parentheses are needed
  // because the preprocessor would split the macro's arguments at commas inside braces.
  EXPECT_EQ(searches_logged[1], (json{{"model", "gemini-3.7-flash"},
                              {"purpose", "SOURCE_DISCOVERY"},
                              {"query", "horario puerto"},
                              {"usage", {{"totalTokenCount", 30}}}}))
      << searches_logged[1].dump();
  EXPECT_EQ((*result)["grounding"].size(), 3u);
  // Two rounds of 10 tokens and three searches of 30 make 110.
  EXPECT_EQ((*result)["turn_total_tokens"], 10 + 3 * 30 + 10);
  const json snapshot = *flow_control::agent_snapshot_value(*runtime_, "chat-1");
  std::vector<json> journal_searches;
  for (const json& event : snapshot["events"]) {
    // The journal also holds events of other capabilities, so only the web searches are picked
    // out, in order.
    if (event.value("capability", "") == "web_search") journal_searches.push_back(event["safe_details"]);
  }
  ASSERT_EQ(journal_searches.size(), 3u);
  EXPECT_EQ(journal_searches[1]["query"], "horario puerto");
  EXPECT_EQ(journal_searches[1]["interpretation"], "SEARCH_RESULTS_NOT_SOURCE_READING");
  EXPECT_EQ(journal_searches[1]["usage"], (json{{"totalTokenCount", 30}}));
}

TEST_F(SearchStepTest, AFailedSearchStillUsesOneOfTheThree) {
  user_says("¿Qué horario tiene el puerto?");
  // The first query matches this marker and also the general one below, so its answer is queued
  // ahead. It stays in place, so a second request for the same query would get the 403 again and
  // not a success.
  fake_.peer().enqueue_matching("generate", peers::body_contains("consulta: primera"),
                                peers::status_answer(403, R"({"error":{"code":403}})"), true);
  searches_answer("Candidatos", {});
  // The first search fails, the second and third succeed, and the fourth is refused. Had the
  // failure not counted, the fourth would have been sent.
  answer(model_turn({call_part("kavro_search", {{"query", "primera"}}), call_part("kavro_search", {{"query", "segunda"}}),
                     call_part("kavro_search", {{"query", "tercera"}}), call_part("kavro_search", {{"query", "cuarta"}})}));
  answer(model_turn({text_part("No lo sé.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto responses = second_round_responses(bodies(false));
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0]["response"]["status"], "SEARCH_FAILED");
  // The model is told that the search will not be repeated on its own.
  EXPECT_EQ(responses[0]["response"]["automatic_retry"], false);
  EXPECT_FALSE(responses[0]["response"]["error"].get<std::string>().empty());
  EXPECT_EQ(responses[1]["response"]["status"], "SEARCH_OBSERVED_NOT_SOURCE_READ");
  EXPECT_EQ(responses[2]["response"]["status"], "SEARCH_OBSERVED_NOT_SOURCE_READ");
  EXPECT_EQ(responses[3]["response"]["status"], "NOT_DISPATCHED");
  // The failed search left no record.
  EXPECT_EQ(search_ledger().size(), 2u);
}

TEST_F(SearchStepTest, PagesAreReadOnlyForResearchRequestsOutsideModeAsk) {
  struct Case {
    const char* message;
    agent::Mode mode;
    bool deep_research;
    bool read;
  };
  // "Compara" and "ANÁLISIS" in capitals count as research by their wording. The question about
  // the price does not, and has its pages read only when deep_research is set. In mode Ask even
  // "Investiga" reads nothing.
  const std::vector<Case> cases{
      {"Compara los precios del puerto", agent::Mode::Automatic, false, true},
      {"¿Cuánto cuesta atracar en el puerto?", agent::Mode::Automatic, false, false},
      {"¿Cuánto cuesta atracar en el puerto?", agent::Mode::Automatic, true, true},
      {"Haz un ANÁLISIS de los precios", agent::Mode::Automatic, false, true},
      {"Investiga los precios del puerto", agent::Mode::Ask, false, false},
  };
  // One scripted answer serves all five cases. Two of its three addresses use https, so a case
  // that reads fetches exactly two pages.
  searches_answer("Dos candidatos",
                  {peers::grounding_chunk("https://uno.example.org/p/precios", "uno.example.org", "Precios"),
                   peers::grounding_chunk("http://dos.example/p/inseguro", "dos.example", "Inseguro"),
                   peers::grounding_chunk("https://dos.example/p/tarifas", "dos.example", "Tarifas")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // All cases share one fixture. Without clearing, index 1 of the rounds would still point at
    // the first case and the site's request count would add up.
    fake_.peer().clear_received();
    site_.clear_received();
    clear_events();
    grant(c.mode);
    user_says(c.message);
    // Set in every case, even to false, because inputs_ outlives a run: the third case turns it on
    // and the fourth needs it off.
    inputs_.deep_research = c.deep_research;
    answer(model_turn({call_part("kavro_search", {{"query", "precios puerto"}})}));
    answer(model_turn({text_part("Listo.")}));
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error();
    const json response = second_round_responses(bodies(false))[0]["response"];
    if (c.read) {
      // The trusted site first; the address without TLS is never a candidate.
      ASSERT_EQ(response["already_read_by_kavro"].size(), 2u) << response.dump();
      EXPECT_EQ(response["already_read_by_kavro"][0]["url"], "https://uno.example.org/p/precios");
      EXPECT_EQ(response["already_read_by_kavro"][1]["url"], "https://dos.example/p/tarifas");
      EXPECT_EQ(response["pages_blocked"], 0);
      // Two requests for three addresses confirm that the http one was not fetched. Each page read
      // also counts as one operation of the turn.
      EXPECT_EQ(site_.received().size(), 2u);
      EXPECT_EQ((*result)["operations"].size(), 2u);
    } else {
      // The search itself still succeeds here; only the reading is left out, so nothing is counted
      // as blocked.
      EXPECT_EQ(response["already_read_by_kavro"], json::array());
      EXPECT_EQ(response["pages_blocked"], 0);
      EXPECT_TRUE(site_.received().empty());
    }
  }
}

TEST_F(SearchStepTest, TheSearchModelsTextIsCutAtACharacterAndTheGroundingAtTwelveEntries) {
  user_says("¿Dónde atracan los ferris?");
  std::string content;
  // Each "ñ" takes two bytes in UTF-8, so the text has 12,001 characters in 24,002 bytes, one
  // character over the limit.
  for (int i = 0; i < 12'001; ++i) content += "ñ";
  std::vector<json> events;
  // Fourteen chunks each bring one grounding entry, two above the limit. The text is all in the
  // first, and only the last carries STOP and the token count.
  for (int i = 0; i < 14; ++i) {
    const std::string n = std::to_string(i);
    events.push_back(peers::model_chunk({peers::text_part(i == 0 ? content : "")}, i == 13 ? "STOP" : "",
                                        i == 13 ? std::optional<std::uint64_t>(30) : std::nullopt,
                                        {peers::grounding_chunk("http://s" + n + ".example/", "s" + n + ".example", n)}));
  }
  fake_.peer().enqueue_matching("generate", peers::body_contains(kSearchCall), peers::model_stream(events));
  answer(model_turn({call_part("kavro_search", {{"query", "ferris"}})}));
  answer(model_turn({text_part("En el muelle norte.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const json response = second_round_responses(bodies(false))[0]["response"];
  // The limit counts characters, not bytes: 12,000 characters are 24,000 bytes, so the cut falls
  // between two letters and leaves valid UTF-8.
  EXPECT_EQ(response["candidates"], content.substr(0, 2 * 12'000));
  ASSERT_EQ(response["grounding"].size(), 12u);
  // The last of the twelve is s11, so the first entries are kept in order and s12 and s13 are
  // dropped.
  EXPECT_EQ(response["grounding"][11]["groundingChunks"][0]["web"]["domain"], "s11.example");
  // The cut applies to what the model is given; the turn's own result keeps all fourteen entries.
  EXPECT_EQ((*result)["grounding"].size(), 14u);
}

}  // namespace
}  // namespace kavro::vertex::testing
