// A public page read by the model in a chat turn, through the real command host
// (build/kavro-host): the fake cloud service's model asks for the page with its operation tool,
// the reader fetches it from a loopback peer standing in for the site, and the model's next
// request carries what was read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::web_read {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::host_request;
using ::kavro::testing::TempDir;

constexpr std::uint64_t kNow = 1'760'000'000'000;

// The `response` of the model's operation call, from the request that answers it.
json operation_response(const peers::CloudFake& fake) {
  for (const auto& request : fake.peer().received("generate")) {
    if (request.body.find("functionResponse") == std::string::npos) continue;
    const json body = json::parse(request.body);
    for (const json& content : body["contents"]) {
      for (const json& part : content["parts"]) {
        if (part.contains("functionResponse") && part["functionResponse"]["name"] == "kavro_operation") {
          return part["functionResponse"]["response"];
        }
      }
    }
  }
  return nullptr;
}

TEST(WebReadTurnHostTest, TheModelReadsAPublicPageInAChatTurnAndItsAnswerCarriesIt) {
  TempDir home;
  ::kavro::testing::write_consented_chat(home.path());

  // The site moves the page once, then serves it with a struck-out correction.
  peers::ScriptedPeer site;
  site.route("moved", "GET", "/nota", [](const peers::ReceivedRequest&) {
    auto moved = peers::ScriptedAnswer::text(301, "text/html", "");
    moved.headers.emplace_back("Location", "https://news.example/notas/2026");
    return moved;
  });
  site.route("page", "GET", "/notas/2026", [](const peers::ReceivedRequest&) {
    return peers::ScriptedAnswer::text(
        200, "text/html; charset=utf-8",
        "<html><head><title>Nota de prensa</title><script>robar()</script></head>"
        "<body><p>El puerto abrirá el <s>lunes</s> martes.</p></body></html>");
  });
  site.start();

  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate",
                      peers::model_stream({peers::model_chunk(
                          {peers::call_part("kavro_operation", {{"capability", "web_read"},
                                                                {"path", ""},
                                                                {"text", ""},
                                                                {"query", "https://news.example/nota"}})},
                          "STOP", 40)}));
  fake.peer().enqueue_matching("generate", peers::body_contains("functionResponse"),
                               peers::model_stream({peers::model_chunk(
                                   {peers::text_part("Según la nota, el puerto abrirá el martes.")}, "STOP", 60)}));

  auto hosts = fake.host_map_entries();
  hosts["news.example"] = site.base_url();
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", hosts}, {"dialogs", {"yes"}}, {"now_ms", kNow}}.dump();
  HostSession host(options);
  // The chat's mode lets the read run without a further approval.
  const json mode = host.call(host_request("mode", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  const json answer = host.call(host_request("send", "vertex_send",
                                     {{"id", "c1"},
                                      {"message", "¿Qué dice la nota de https://news.example/nota?"},
                                      {"onEvent", {{"$channel", "ev"}}},
                                      {"locale", "es"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Según la nota, el puerto abrirá el martes.");

  const json response = operation_response(fake);
  ASSERT_TRUE(response.is_object()) << "no operation answer reached the model";
  EXPECT_EQ(response["status"], "COMPLETED") << response.dump();
  const json& page = response["result"];
  EXPECT_EQ(page["url"], "https://news.example/notas/2026") << page.dump();
  EXPECT_EQ(page["redirects_followed"], 1);
  EXPECT_EQ(page["title"], "Nota de prensa");
  const std::string text = page.value("text", "");
  EXPECT_NE(text.find("[SOURCE_STRUCK_OUT_TEXT] lunes [END_SOURCE_STRUCK_OUT_TEXT] martes."), std::string::npos) << text;
  EXPECT_EQ(text.find("robar"), std::string::npos) << text;
  EXPECT_EQ(site.received("moved").size(), 1u);
  EXPECT_EQ(site.received("page").size(), 1u);
}

TEST(WebReadTurnHostTest, InResearchModeThePagesThePersonNamedAloneAreHandedToTheReport) {
  // Enough text for each page to count as really read.
  std::string paragraph;
  for (int i = 0; i < 12; ++i) paragraph += "El puerto movió 1,2 millones de contenedores en el trimestre " + std::to_string(i) + ". ";
  TempDir home;
  ::kavro::testing::write_consented_chat(home.path());
  peers::ScriptedPeer site;
  for (const char* name : {"a", "b"}) {
    site.route(name, "GET", std::string("/") + name, [name, paragraph](const peers::ReceivedRequest&) {
      return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                         std::string("<html><head><title>Informe ") + name +
                                             "</title></head><body><p>" + paragraph + "</p></body></html>");
    });
  }
  site.start();

  peers::CloudFake fake(vertex::configured_identity().principal);
  const auto read = [](const char* address) {
    return peers::call_part("kavro_operation", {{"capability", "web_read"}, {"path", ""}, {"text", ""}, {"query", address}});
  };
  // The research turn first plans and runs its own search, which finds no page to read; its loop
  // then reads the pages named.
  fake.peer().enqueue_matching("generate", peers::body_contains("Para investigar esto a fondo"),
                               peers::model_stream({peers::model_chunk({peers::text_part("contenedores del puerto")},
                                                                       "STOP", 10)}));
  fake.peer().enqueue_matching("generate", peers::body_contains("Busca fuentes primarias"),
                               peers::model_stream({peers::model_chunk({peers::text_part("Sin fuentes.")}, "STOP", 10)}));
  fake.peer().enqueue_matching("generate", peers::body_contains("Usa exclusivamente"),
                               peers::model_stream({peers::model_chunk(
                                   {read("https://news.example/a"), read("https://news.example/b")}, "STOP", 40)}));
  // The handed-over pages are turned into the report by the research review, whose audit finds
  // nothing to correct.
  const std::string report =
      "# Contenedores del puerto\n\nEl puerto movió 1,2 millones de contenedores en el trimestre "
      "([Informe a](https://news.example/a), [Informe b](https://news.example/b)).\n";
  fake.peer().enqueue_matching("generate", peers::body_contains("Revisa primero la pertinencia temática"),
                               peers::model_stream({peers::model_chunk({peers::text_part(report)}, "STOP", 60)}));
  fake.peer().enqueue_matching("generate", peers::body_contains("Revisión adversarial factual"),
                               peers::model_stream({peers::model_chunk({peers::text_part(R"({"issues": []})")}, "STOP", 5)}));

  auto hosts = fake.host_map_entries();
  hosts["news.example"] = site.base_url();
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", hosts}, {"dialogs", {"yes"}}, {"now_ms", kNow}}.dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(host_request("mode", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}})).contains("ok"));
  const json answer = host.call(host_request(
      "send", "vertex_send",
      {{"id", "c1"},
       {"message", "Usa exclusivamente https://news.example/a y https://news.example/b para el informe."},
       {"onEvent", {{"$channel", "ev"}}},
       {"research", true},
       {"locale", "es"}}));
  host.wait_line([](const json& line) {
    return line.value("channel", "") == "ev" &&
           line["message"].value("stage", "").starts_with("Ya recuperé todas las fuentes indicadas.");
  });
  // Each read is told as what was observed; the plan counts both reads.
  for (const char* told : {"Leí https://news.example/a.", "Leí https://news.example/b."}) {
    host.wait_line([told](const json& line) {
      const json message = line.value("channel", "") == "ev" ? line["message"] : json::object();
      return message.is_object() && message.value("kind", "") == "step" && message.value("stage", "") == told &&
             message.value("operation_status", "") == "COMPLETED";
    });
  }
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // The checkpoint that handed the pages over was reviewed into the report.
  EXPECT_EQ(answer["ok"]["content"], report) << answer.dump().substr(0, 600);
  EXPECT_EQ(answer["ok"]["research_quality"]["status"], "MODEL_QUALITY_REVIEW_COMPLETED");
  EXPECT_EQ(answer["ok"]["research_quality"]["source_count"], 2);
  // The research's own search took the plan's first step; the reads count on the reading step.
  EXPECT_EQ(answer["ok"]["plan"][1]["ops"], (json{{{"status", "completed"}, {"text", "Leer news.example · Informe a"}},
                                                  {{"status", "completed"}, {"text", "Leer news.example · Informe b"}}}));
  EXPECT_EQ(answer["ok"]["plan"][1]["ops_total"], 2) << answer["ok"]["plan"].dump();
  EXPECT_EQ(answer["ok"]["native_source_handoff"], true);
  EXPECT_EQ(site.received("a").size(), 1u);
  EXPECT_EQ(site.received("b").size(), 1u);
  // The model was not asked again once both pages were read: only the review saw them.
  for (const auto& request : fake.peer().received("generate")) {
    EXPECT_EQ(request.body.find("functionResponse"), std::string::npos);
  }
}

}  // namespace
}  // namespace kavro::web_read
