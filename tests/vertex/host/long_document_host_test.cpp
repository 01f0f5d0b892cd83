// A long document the model asks for in a chat turn, through the real command host
// (build/kavro-host) and the fake cloud service: a report asked for before any page was read is
// sent to search first, once; asked again, it is designed, written live into the document panel,
// saved as a managed report and handed on with the turn's answer, which the model writes itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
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

constexpr std::uint64_t kDocumentNow = 1'760'000'000'000;

peers::ScriptedAnswer says(std::vector<json> parts) { return peers::model_stream({peers::model_chunk(std::move(parts), "STOP", 40)}); }

std::vector<std::string> reports_under(const fs::path& home) {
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

TEST(LongDocumentHostTest, AReportIsSentToSearchOnceThenWrittenLiveSavedAndHandedOn) {
  TempDir home;
  ::kavro::testing::write_consented_chat(home.path());
  peers::CloudFake fake(configured_identity().principal);
  const json args{{"brief", "Cuánto ahorra el goteo, qué comprar y cómo montarlo"}, {"title", "Riego en balcones"}};
  fake.peer().enqueue("generate", says({peers::text_part("Preparo el informe."), peers::call_part("kavro_document", args)}));
  fake.peer().enqueue("generate", says({peers::call_part("kavro_document", args)}));
  const std::string chat = "Listo: el goteo ahorra agua y se monta en una tarde; te dejé el informe en el panel.";
  fake.peer().enqueue("generate", says({peers::text_part(chat)}));
  json design = json::array();
  for (const char* heading : {"Cuánto ahorra", "Qué comprar", "Cómo montarlo"}) design.push_back({{"heading", heading}});
  fake.peer().enqueue_matching("generate", peers::body_contains("estructura de este documento"),
                               says({peers::text_part(json{{"sections", design}, {"title", "Riego en balcones"}}.dump())}));
  for (const char* section : {"## Cuánto ahorra\nHasta la mitad del agua de la manguera.",
                              "## Qué comprar\nGoteros de 2 litros por hora y un programador.",
                              "## Cómo montarlo\nUna tarde y $x^2$ metros de tubo."}) {
    fake.peer().enqueue_matching("generate", peers::body_contains("Escribe AHORA SOLO la secci"),
                                 says({peers::text_part(section)}));
  }

  HostOptions options{home.path(), {}, std::chrono::milliseconds(120000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"dialogs", {"yes"}}, {"now_ms", kDocumentNow}}.dump();
  HostSession host(options);
  const json answer = host.call(host_request("send", "vertex_send",
                                             {{"id", "c1"},
                                              {"message", "Hazme un informe sobre el riego por goteo en balcones"},
                                              {"onEvent", {{"$channel", "ev"}}},
                                              {"locale", "es"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 800);

  const std::vector<std::string> reports = reports_under(home.path());
  ASSERT_EQ(reports.size(), 1u);
  const std::string& report = reports[0];
  EXPECT_TRUE(report.starts_with("# Riego en balcones\n\n## Cuánto ahorra\n")) << report;
  // Formulas the plain text can carry are made plain before the report is saved.
  EXPECT_NE(report.find("Una tarde y x² metros de tubo."), std::string::npos) << report;

  // The model's own answer is the chat's; the document goes with it.
  const json& record = answer["ok"];
  EXPECT_EQ(record["content"], chat);
  EXPECT_EQ(record["artifact_content"], report);
  EXPECT_EQ(record["generated_artifact"]["sha256"], common::sha256_hex(report));

  // The model was sent to search first, then told the document was written.
  std::vector<json> responses;
  for (const auto& request : fake.peer().received("generate")) {
    EXPECT_EQ(request.body.find("Escribe el mensaje de chat"), std::string::npos);
    const json body = json::parse(request.body);
    const json& last = body["contents"].back();
    for (const json& part : last["parts"]) {
      if (part.contains("functionResponse")) responses.push_back(part["functionResponse"]);
    }
  }
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0]["name"], "kavro_document");
  EXPECT_EQ(responses[0]["response"]["status"], "NOT_DISPATCHED");
  EXPECT_EQ(responses[0]["response"]["next"],
            "Este trabajo depende de hechos y datos: antes de escribir, busca con kavro_search y apóyate en las "
            "páginas leídas. Después vuelve a llamar a kavro_document.");
  EXPECT_EQ(responses[1]["response"]["status"], "DOCUMENT_WRITTEN_AND_READBACK_VERIFIED");
  EXPECT_EQ(responses[1]["response"]["title"], "Riego en balcones");
  EXPECT_EQ(responses[1]["response"]["bytes"], report.size());

  // What the window saw: the writing announced, the panel opened, filled and closed with the saved
  // text and its digest.
  const std::string panel = "document-" + std::to_string(kDocumentNow);
  std::vector<std::string> marks;
  json done;
  for (const json& line : host.lines()) {
    if (line.value("channel", "") != "ev") continue;
    const json& message = line["message"];
    if (message.value("stage", "") == "Escribiendo «Riego en balcones»") {
      EXPECT_EQ(message["kind"], "status");
      marks.push_back("writing");
    }
    if (message.contains("document_start")) {
      EXPECT_EQ(message["document_start"]["id"], panel);
      marks.push_back("start");
    }
    if (message.contains("document_delta") && (marks.empty() || marks.back() != "delta")) marks.push_back("delta");
    if (message.contains("document_done")) {
      done = message["document_done"];
      marks.push_back("done");
    }
    if (message.contains("document_failed")) marks.push_back("failed");
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"writing", "start", "delta", "done"}));
  EXPECT_EQ(done, (json{{"id", panel}, {"sha256", common::sha256_hex(report)}, {"text", report},
                        {"title", "Riego en balcones"}}));
}

}  // namespace
}  // namespace kavro::vertex
