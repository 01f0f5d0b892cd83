// A deep-research request through the real command host (build/kavro-host): the fake cloud
// service plans and grounds the search, the candidate pages (one behind a grounding-redirect link)
// are read by the real web reader from a loopback peer standing in for the sites, the report is
// written live into the document panel, checked, audited and stored, and the turn answers with
// its chat message. Too few pages read leave the turn to its ordinary loop; a report too short to
// be one fails the turn.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/digest.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/research_peers.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::host_request;
using ::kavro::testing::TempDir;

constexpr std::uint64_t kResearchNow = 1'760'000'000'000;

using peers::said;

// The managed reports written under the profile, whole.
std::vector<std::string> stored_reports(const fs::path& home) {
  std::vector<std::string> reports;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "reports") {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      reports.push_back(bytes.str());
    }
  }
  return reports;
}

// The messages the host sent on channel "ev", in order.
std::vector<json> research_channel(const HostSession& host) {
  std::vector<json> messages;
  for (const json& line : host.lines()) {
    if (line.value("channel", "") == "ev") messages.push_back(line["message"]);
  }
  return messages;
}

// The channel's messages as short marks in order: "stage: <text>" for status and narration
// lines, and the key of a plan or document message; a run of document deltas counts once.
std::vector<std::string> channel_marks(const std::vector<json>& messages) {
  std::vector<std::string> marks;
  for (const json& message : messages) {
    std::string mark;
    if (message.contains("stage")) {
      mark = "stage: " + message["stage"].get<std::string>();
    } else {
      for (const char* key : {"plan", "document_start", "document_delta", "document_done", "stream_replace"}) {
        if (message.contains(key)) mark = key;
      }
    }
    if (mark.empty() || (mark == "document_delta" && !marks.empty() && marks.back() == mark)) continue;
    marks.push_back(mark);
  }
  return marks;
}

// A chat in Automatic mode without a folder, and the research peers with the first
// `pages_served` pages readable.
struct ResearchScene {
  TempDir home;
  peers::ResearchPeers peers;
  peers::ScriptedPeer& site = peers.site;
  peers::CloudFake& fake = peers.fake;
  HostOptions options{home.path(), {}, std::chrono::milliseconds(120000)};

  explicit ResearchScene(std::size_t pages_served) : peers(configured_identity().principal, pages_served) {
    ::kavro::testing::write_consented_chat(home.path());
    ::kavro::testing::use_test_credentials(options);
    options.environment["KAVRO_TEST_SEAMS"] =
        json{{"hosts", peers.host_map_entries()}, {"dialogs", {"yes"}}, {"now_ms", kResearchNow}}.dump();
  }

  void script_document(const std::vector<std::string>& sections) { peers.script_document(sections); }

  json send(HostSession& host) {
    EXPECT_TRUE(host.call(host_request("mode", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}}))
                    .contains("ok"));
    return host.call(research_request());
  }

  // The research request on channel "ev" (`channel`), as the chat view sends it.
  static json research_request(std::string message = "Investiga a fondo el riego por goteo en balcones",
                               std::string channel = "ev") {
    return host_request("send", "vertex_send",
                        {{"id", "c1"}, {"message", std::move(message)}, {"onEvent", {{"$channel", std::move(channel)}}},
                         {"research", true}, {"locale", "es"}});
  }
};

// The sections of a report that cites both pages, and the reviews that find nothing.
void script_cited_report(ResearchScene& scene, const std::string& chat) {
  scene.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua en balcones ([guía](https://news.example/a)).",
                         "## Qué comprar\nGoteros de 2 litros por hora ([guía b](https://docs.example/b)).",
                         "## Cómo montarlo\nSe monta en una tarde. " + std::string(200, 'x') + "."});
  scene.peers.script_clean_review(chat);
}

// The messages of channel `name`, in order.
std::vector<json> channel_messages(const HostSession& host, const std::string& name) {
  std::vector<json> messages;
  for (const json& line : host.lines()) {
    if (line.value("channel", "") == name) messages.push_back(line["message"]);
  }
  return messages;
}

// How many requests of the fake cloud's generate route hold `text`.
std::size_t generate_calls(peers::CloudFake& fake, std::string_view text) {
  std::size_t count = 0;
  for (const auto& request : fake.peer().received("generate")) count += request.body.find(text) != std::string::npos;
  return count;
}

// The next section the writer asks for arrives as `first` and then keeps it waiting before `rest`.
void script_waiting_section(ResearchScene& scene, const std::string& first, const std::string& rest) {
  scene.fake.peer().enqueue_matching(
      "generate", peers::body_contains("Escribe AHORA SOLO la secci"),
      peers::model_stream({peers::model_chunk({peers::text_part(first)}), peers::model_chunk({peers::text_part(rest)}, "STOP", 50)},
                          std::chrono::seconds(60)));
}

// The scene's research in the Automatic mode, stopped once a line that `reached` takes has come;
// the send's answer line, with the session finished.
json stopped_research(HostSession& host, const std::function<bool(const json&)>& reached) {
  EXPECT_TRUE(host.call(host_request("mode", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}}))
                  .contains("ok"));
  const std::size_t from = host.send(ResearchScene::research_request());
  host.wait_line(reached, from);
  EXPECT_TRUE(host.call(host_request("stop", "vertex_cancel", {{"id", "c1"}})).contains("ok"));
  const json stopped = host.wait_line([](const json& line) { return line.value("id", "") == "send"; }, from);
  EXPECT_EQ(host.finish(), 0);
  return stopped;
}

// The findings a stopped research keeps of the scene's two pages: each page's title linked to its
// address and what it said.
void expect_findings_of_both_pages(const std::string& text) {
  const std::size_t heading = text.find("\n\n## Hallazgos de las páginas leídas\n\n");
  ASSERT_NE(heading, std::string::npos) << text;
  const std::size_t a = text.find("### [Guía a](https://news.example/a)\n\n> Guía a El goteo ahorra un 40% de agua en balcones", heading);
  const std::size_t b = text.find("### [Guía b](https://docs.example/b)\n\n> Guía b El goteo ahorra un 40% de agua en balcones", heading);
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
}

TEST(DeepResearchHostTest, AResearchTurnWritesTheReportLiveAndStoresWhatThePanelShows) {
  ResearchScene scene(2);
  scene.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua en balcones ([guía](https://news.example/a)).",
                         "## Qué comprar\nGoteros de 2 litros por hora ([guía b](https://docs.example/b)).",
                         "## Cómo montarlo\nCasi el 90% lo monta en una tarde. " + std::string(200, 'x') + "."});
  const std::string chat = "Listo el informe de riego: " + std::string(60, 'r');
  scene.peers.script_clean_review(chat);
  HostSession host(scene.options);
  const json answer = scene.send(host);
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 800);
  EXPECT_EQ(answer["ok"]["content"], chat);
  EXPECT_EQ(answer["ok"]["verification"], "GENERATED_UNVERIFIED");
  EXPECT_EQ(answer["ok"]["research_quality"]["source_count"], 2) << answer["ok"]["research_quality"].dump();
  EXPECT_EQ(answer["ok"]["research_quality"]["factual_review"]["status"], "COMPLETED");

  const std::vector<std::string> reports = stored_reports(scene.home.path());
  ASSERT_EQ(reports.size(), 1u);
  const std::string& report = reports[0];
  EXPECT_TRUE(report.starts_with("# Riego en balcones\n\n## Cuánto ahorra\n")) << report;
  for (const std::string part :
       {"## Qué comprar\n", "## Cómo montarlo\n", "([guía b](https://docs.example/b))",
        "## Cifras que no pude respaldar\n\nNo aparecen en las páginas leídas; tómalas sólo como orientación:\n\n"
        "- Casi el 90% lo monta en una tarde."}) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
  }
  // The redirect link was followed to its page and is never shown.
  EXPECT_EQ(report.find("grounding-api-redirect"), std::string::npos);
  EXPECT_EQ(scene.site.received("redirect").size(), 1u);
  EXPECT_EQ(scene.site.received("a").size(), 1u);
  EXPECT_EQ(scene.site.received("b").size(), 1u);

  const std::vector<json> messages = research_channel(host);
  json done;
  for (const json& message : messages) {
    if (message.contains("document_done")) done = message["document_done"];
  }
  EXPECT_EQ(done["sha256"], common::sha256_hex(report));
  EXPECT_EQ(done["text"], report);
  EXPECT_EQ(done["id"], "research-" + std::to_string(kResearchNow));

  // The turn publishes its plan before the driver starts and after the answer.
  const std::vector<std::string> expected_marks{
      "plan",
      "stage: Decidiendo qué investigar",
      "stage: Buscando: riego por goteo en balcones",
      "plan",
      "stage: Busqué desde 1 ángulo y encontré 2 fuentes. Leo las más sólidas y sigo con otras si algún sitio no "
      "deja leer.",
      "stage: Leyendo news.example, docs.example",
      "stage: Leí https://news.example/a.",
      "stage: Leí https://docs.example/b.",
      "plan",
      "stage: Escribo el informe en el panel para que lo veas avanzar.",
      "stage: Escribiendo el informe",
      "stage: Diseñando la estructura del documento",
      "document_start",
      "document_delta",
      "stage: Escribiendo 1 de 3: Cuánto ahorra",
      "plan",
      "document_delta",
      "stage: Escribiendo 2 de 3: Qué comprar",
      "plan",
      "document_delta",
      "stage: Escribiendo 3 de 3: Cómo montarlo",
      "plan",
      "document_delta",
      "plan",
      "stage: Revisando citas y hechos",
      "document_done",
      "plan",
      "stage: Preparando el resumen",
      "stream_replace",
      "plan",
  };
  EXPECT_EQ(channel_marks(messages), expected_marks);

  // The plan after the reading tells the searches and the pages read.
  json reading_plan;
  for (const json& message : messages) {
    if (message.contains("plan")) reading_plan = message["plan"];
    if (message.value("stage", "") == "Escribo el informe en el panel para que lo veas avanzar.") break;
  }
  ASSERT_GE(reading_plan.size(), 2u) << reading_plan.dump();
  EXPECT_EQ(reading_plan[0]["detail"], "1 búsquedas, 2 fuentes candidatas");
  EXPECT_EQ(reading_plan[1]["detail"], "Leídas: 2. Sin poder leer: 0.");
  EXPECT_EQ(reading_plan[1]["ops"], json::parse(R"([{"status": "completed", "text": "Leída news.example · Guía a"},
                                                    {"status": "completed", "text": "Leída docs.example · Guía b"}])"));
}

TEST(DeepResearchHostTest, TooFewPagesOrTooShortAReportLeaveNoDocument) {
  struct Case {
    const char* name;
    std::size_t pages_served;
    std::vector<std::string> sections;
    std::string content_start;  // the start of the turn's answer, or empty when it fails
    std::string error;
  };
  const std::vector<Case> cases{
      // One page read: the loop starts, told to search again; its answer, with one page read,
      // is delivered as partial.
      {"one page", 1, {}, "**Entrega parcial.**", ""},
      // Two pages read but a report of a few words.
      {"short report", 2, {"## Cuánto ahorra\nPoco.", "## Qué comprar\nGoteros.", "## Cómo montarlo\nFácil."}, "",
       "Google no escribió el informe; no se generó un documento"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResearchScene scene(c.pages_served);
    if (!c.sections.empty()) scene.script_document(c.sections);
    scene.fake.peer().enqueue_matching("generate", peers::body_contains("Busca con otras palabras con kavro_search"),
                                       said("Busco de nuevo con otras palabras."));
    HostSession host(scene.options);
    const json answer = scene.send(host);
    EXPECT_EQ(host.finish(), 0);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 800);
      EXPECT_TRUE(answer["ok"]["content"].get<std::string>().starts_with(c.content_start)) << answer["ok"].dump();
      // The loop's first call carries the instruction after the user's message.
      json last_message;
      for (const auto& request : scene.fake.peer().received("generate")) {
        const json body = json::parse(request.body);
        if (request.body.find("Busca con otras palabras con kavro_search") != std::string::npos) {
          last_message = body["contents"].back();
          break;
        }
      }
      // The research turn thinks, so the skill catalogue follows the instruction.
      ASSERT_TRUE(last_message["parts"].is_array() && last_message["parts"].size() >= 2) << last_message.dump();
      const json& parts = last_message["parts"];
      EXPECT_EQ(parts[parts.size() - 2]["text"],
                "La búsqueda inicial no dejó leer suficientes páginas. Busca con otras palabras con kavro_search y "
                "lee fuentes; cuando tengas lo necesario crea el informe con kavro_document.");
      EXPECT_TRUE(parts.back()["text"].get<std::string>().starts_with("Skills reutilizables disponibles."));
    } else {
      ASSERT_TRUE(answer.contains("error")) << answer.dump().substr(0, 800);
      EXPECT_EQ(answer["error"], c.error);
      // The document the panel began to show is closed, not left half written.
      std::string started, closed;
      for (const json& message : research_channel(host)) {
        if (message.contains("document_start")) started = message["document_start"]["id"];
        if (message.contains("document_failed")) closed = message["document_failed"]["id"];
      }
      EXPECT_FALSE(started.empty());
      EXPECT_EQ(closed, started);
    }
    EXPECT_TRUE(stored_reports(scene.home.path()).empty());
    for (const json& message : research_channel(host)) EXPECT_FALSE(message.contains("document_done")) << message.dump();
  }
}

// In the mode that asks first, the research's reads wait for the person: the turn ends waiting
// for that decision, with the reads told as waiting, and once they are allowed the turn that
// resumes it writes the report from the pages read, without planning, searching or reading again.
TEST(DeepResearchHostTest, ReadsWaitingForPermissionEndTheTurnWaitingAndItsResumeWritesTheReport) {
  ResearchScene scene(2);
  const std::string chat = "Listo el informe de riego: " + std::string(200, 'r');
  script_cited_report(scene, chat);
  HostSession host(scene.options);
  const json waiting = host.call(ResearchScene::research_request());
  ASSERT_TRUE(waiting.contains("ok")) << waiting.dump().substr(0, 800);
  EXPECT_EQ(waiting["ok"]["verification"], "PENDING_USER_APPROVAL");
  EXPECT_EQ(waiting["ok"]["content"], "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.");
  EXPECT_EQ(waiting["ok"]["research_search_notes"], "Candidatos.\n");
  EXPECT_EQ(waiting["ok"]["plan"][1]["status"], "in_progress") << waiting["ok"]["plan"].dump();
  std::vector<std::string> pending;
  for (const json& operation : waiting["ok"]["operations"]) {
    EXPECT_EQ(operation["status"], "PENDING") << operation.dump();
    pending.push_back(operation["id"].get<std::string>());
  }
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_TRUE(scene.site.received().empty());
  std::vector<std::string> steps;
  for (const json& message : channel_messages(host, "ev")) {
    if (message.value("kind", "") == "step") steps.push_back(message["stage"]);
    EXPECT_FALSE(message.contains("document_start")) << message.dump();
  }
  // Each read is told as waiting for the person, never as not read.
  ASSERT_EQ(steps.size(), 2u);
  for (const std::string& step : steps) EXPECT_TRUE(step.starts_with("Pedí tu autorización para ")) << step;

  for (const std::string& operation : pending) {
    EXPECT_TRUE(host.call(host_request("ok", "agent_decide", {{"id", "c1"}, {"operation", operation}, {"decision", "approve"}}))
                    .contains("ok"));
  }
  const json resumed = host.call(host_request("resume", "vertex_resume", {{"id", "c1"}, {"onEvent", {{"$channel", "resumed"}}}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(resumed.contains("ok")) << resumed.dump().substr(0, 800);
  EXPECT_EQ(resumed["ok"]["content"], chat);
  EXPECT_EQ(resumed["ok"]["verification"], "GENERATED_UNVERIFIED");
  EXPECT_EQ(resumed["ok"]["research_quality"]["source_count"], 2);
  EXPECT_FALSE(resumed["ok"].contains("research_search_notes"));
  ASSERT_EQ(stored_reports(scene.home.path()).size(), 1u);
  // One planning and one search, each page read once.
  EXPECT_EQ(generate_calls(scene.fake, "Para investigar esto a fondo"), 1u);
  EXPECT_EQ(generate_calls(scene.fake, "Busca fuentes primarias"), 1u);
  EXPECT_EQ(scene.site.received("a").size(), 1u);
  EXPECT_EQ(scene.site.received("b").size(), 1u);
  // The resumed turn shows the plan as the wait left it and goes on from the reading.
  const std::vector<std::string> marks = channel_marks(channel_messages(host, "resumed"));
  ASSERT_GE(marks.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(marks.begin(), marks.begin() + 3),
            (std::vector<std::string>{"plan", "plan", "stage: Escribo el informe en el panel para que lo veas avanzar."}));
  // The first turn's search notes reached the writer: its design call and its three sections.
  EXPECT_EQ(generate_calls(scene.fake, "Candidatos."), 4u);
}

// A research whose report came out too short to be one leaves its pages read: asked to go on, it
// writes the report from them, without planning, searching or reading again.
TEST(DeepResearchHostTest, AResearchAskedToGoOnWritesFromThePagesItReadBefore) {
  ResearchScene scene(2);
  scene.script_document({"## Cuánto ahorra\nPoco.", "## Qué comprar\nGoteros.", "## Cómo montarlo\nFácil."});
  HostSession host(scene.options);
  const json failed = scene.send(host);
  ASSERT_TRUE(failed.contains("error")) << failed.dump().substr(0, 800);
  EXPECT_EQ(failed["error"], "Google no escribió el informe; no se generó un documento");

  const std::string chat = "Listo el informe de riego: " + std::string(200, 'r');
  script_cited_report(scene, chat);
  const json continued = host.call(ResearchScene::research_request("continúa", "again"));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(continued.contains("ok")) << continued.dump().substr(0, 800);
  EXPECT_EQ(continued["ok"]["content"], chat);
  EXPECT_EQ(continued["ok"]["research_quality"]["source_count"], 2);
  EXPECT_EQ(generate_calls(scene.fake, "Para investigar esto a fondo"), 1u);
  EXPECT_EQ(generate_calls(scene.fake, "Busca fuentes primarias"), 1u);
  EXPECT_EQ(scene.site.received("a").size(), 1u);
  EXPECT_EQ(scene.site.received("b").size(), 1u);
  ASSERT_EQ(stored_reports(scene.home.path()).size(), 1u);
}

// The operations of a turn's answer still waiting for the person, by the address each reads.
std::vector<std::pair<std::string, std::string>> waiting_reads(const json& answer) {
  std::vector<std::pair<std::string, std::string>> reads;
  for (const json& operation : answer["operations"]) {
    if (operation["status"] == "PENDING") reads.emplace_back(operation["proposal"]["query"], operation["id"]);
  }
  return reads;
}

// A research stopped while its reads wait, after the person allowed one of them: asked to go on,
// it takes up the page it read and asks only for the one the stop withdrew; once that is allowed,
// the report is written from both, each page fetched once.
TEST(DeepResearchHostTest, AResearchStoppedWhileItsReadsWaitGoesOnFromThePageItRead) {
  ResearchScene scene(2);
  scene.peers.script_search_again();
  const std::string chat = "Listo el informe de riego: " + std::string(200, 'r');
  script_cited_report(scene, chat);
  HostSession host(scene.options);
  const json waiting = host.call(ResearchScene::research_request());
  ASSERT_TRUE(waiting.contains("ok")) << waiting.dump().substr(0, 800);
  const auto asked = waiting_reads(waiting["ok"]);
  ASSERT_EQ(asked.size(), 2u) << waiting["ok"]["operations"].dump();
  const auto first = std::find_if(asked.begin(), asked.end(), [](const auto& read) { return read.first == "https://news.example/a"; });
  ASSERT_NE(first, asked.end());
  EXPECT_TRUE(host.call(host_request("ok", "agent_decide", {{"id", "c1"}, {"operation", first->second}, {"decision", "approve"}}))
                  .contains("ok"));
  EXPECT_TRUE(host.call(host_request("stop", "agent_stop", {{"id", "c1"}})).contains("ok"));

  const json continued = host.call(ResearchScene::research_request("continúa", "again"));
  ASSERT_TRUE(continued.contains("ok")) << continued.dump().substr(0, 800);
  EXPECT_EQ(continued["ok"]["verification"], "PENDING_USER_APPROVAL") << continued["ok"]["content"];
  const auto asked_again = waiting_reads(continued["ok"]);
  ASSERT_EQ(asked_again.size(), 1u) << continued["ok"]["operations"].dump();
  EXPECT_EQ(asked_again[0].first, std::string(peers::kResearchRedirectLink));
  EXPECT_EQ(scene.site.received("a").size(), 1u);

  EXPECT_TRUE(host.call(host_request("ok", "agent_decide", {{"id", "c1"}, {"operation", asked_again[0].second}, {"decision", "approve"}}))
                  .contains("ok"));
  const json resumed = host.call(host_request("resume", "vertex_resume", {{"id", "c1"}, {"onEvent", {{"$channel", "resumed"}}}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(resumed.contains("ok")) << resumed.dump().substr(0, 800);
  EXPECT_EQ(resumed["ok"]["content"], chat);
  EXPECT_EQ(resumed["ok"]["research_quality"]["source_count"], 2);
  EXPECT_EQ(scene.site.received("a").size(), 1u);
  EXPECT_EQ(scene.site.received("b").size(), 1u);
  ASSERT_EQ(stored_reports(scene.home.path()).size(), 1u);
}

// A stop while the report's second section arrives: the turn delivers what was written as a
// partial document, stored and shown in the panel's document, and its plan keeps the writing
// phase as cut short.
TEST(DeepResearchHostTest, AStopWhileTheReportIsWrittenDeliversWhatWasWritten) {
  ResearchScene scene(2);
  scene.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua en balcones ([guía](https://news.example/a))."});
  script_waiting_section(scene, "## Qué comprar\nGoteros de 2 litros", " por hora.");
  HostSession host(scene.options);
  const json stopped = stopped_research(host, [](const json& line) {
    return line.value("channel", "") == "ev" && line["message"].contains("document_delta") &&
           line["message"]["document_delta"].value("text", "").find("Goteros") != std::string::npos;
  });
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump().substr(0, 800);
  const std::string written =
      "# Documento parcial — verificación pendiente\n\n# Riego en balcones\n\n## Cuánto ahorra\nEl goteo ahorra un 40% de "
      "agua en balcones ([guía](https://news.example/a)).\n\n## Qué comprar\nGoteros de 2 litros";
  EXPECT_EQ(stopped["ok"]["reason"], "DOCUMENT_GENERATION_CANCELLED");
  const std::string content = stopped["ok"].value("content", "");
  EXPECT_EQ(content.substr(0, written.size()), written);
  expect_findings_of_both_pages(content.substr(std::min(written.size(), content.size())));
  EXPECT_EQ(stopped["ok"]["generated_artifact"]["sha256"], common::sha256_hex(content));
  EXPECT_EQ(stored_reports(scene.home.path()), std::vector<std::string>{content});
  std::vector<std::string> statuses;
  for (const json& item : stopped["ok"]["plan"]) statuses.push_back(item["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"completed", "completed", "blocked", "pending", "pending"}));
  json done;
  for (const json& message : research_channel(host)) {
    EXPECT_FALSE(message.contains("document_failed")) << message.dump();
    if (message.contains("document_done")) done = message["document_done"];
  }
  EXPECT_EQ(done["text"], content);
  EXPECT_EQ(done["sha256"], common::sha256_hex(content));
}

// A stop while the first of three sections is written, after both pages were read: the partial
// document holds no section yet, but it keeps what each page said, with its source.
TEST(DeepResearchHostTest, AStopBeforeAnySectionKeepsTheFindingsOfThePagesRead) {
  ResearchScene scene(2);
  scene.script_document({});
  script_waiting_section(scene, "## Cuánto ahorra\n", "El goteo.");
  HostSession host(scene.options);
  const json stopped = stopped_research(host, [](const json& line) {
    return line.value("channel", "") == "ev" && line["message"].value("stage", "").starts_with("Escribiendo 1 de 3");
  });
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump().substr(0, 800);
  EXPECT_EQ(stopped["ok"]["reason"], "DOCUMENT_GENERATION_CANCELLED");
  const std::string content = stopped["ok"].value("content", "");
  const std::string opening = "# Documento parcial — verificación pendiente\n\n# Riego en balcones";
  ASSERT_EQ(content.substr(0, opening.size()), opening) << content;
  expect_findings_of_both_pages(content);
  EXPECT_EQ(stored_reports(scene.home.path()), std::vector<std::string>{content});
}

}  // namespace
}  // namespace kavro::vertex
