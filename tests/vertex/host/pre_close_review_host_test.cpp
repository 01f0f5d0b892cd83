// A chat turn that wrote a program, through the real command host (build/kavro-host) against the
// fake cloud service: its first stop goes back to the model once with the request to review the
// work as an expert would, and the answer after that review is the one delivered.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::host_request;

// Scripts three model rounds for one turn (write the file, say it is done, answer after the
// review), then checks the delivered answer, the file on disk and the requests the model received.
// The scope and mode calls come before the turn and use the same chat id, c1.
constexpr std::uint64_t kReviewHostNow = 1'760'000'000'000;
// Picks out the turn's rounds by their request body, both when replies are matched and when the
// received requests are counted.
constexpr const char* kReviewHostRoundMarker = "Foco operativo vigente";

TEST(PreCloseReviewHostTest, AProgramWrittenInTheTurnIsReviewedOnceBeforeTheAnswerIsDelivered) {
  ::kavro::testing::TempDir home;
  ::kavro::testing::TempDir work;
  // Resolved first, so the folder handed to the picker is spelt without symbolic links.
  const std::filesystem::path folder = std::filesystem::canonical(work.path());
  ::kavro::testing::write_consented_chat(home.path());
  peers::CloudFake fake{configured_identity().principal};
  // The three replies share one matcher, so the order of these calls is the order of the rounds.
  auto round = [&fake](json parts) {
    fake.peer().enqueue_matching("generate", peers::body_contains(kReviewHostRoundMarker),
                                 peers::model_stream({peers::model_chunk(std::move(parts), "STOP", 20)}));
  };
  round(json::array({peers::call_part(
      "kavro_operation", {{"capability", "write_file"}, {"path", "saludo.py"}, {"query", ""}, {"text", "print('hola')\n"}})}));
  // Text with no tool call is the model's first stop; this sentence must not become the delivered
  // answer.
  round(json::array({peers::text_part("Creé saludo.py.")}));
  round(json::array({peers::text_part("Revisé saludo.py punto por punto: imprime hola.")}));

  HostOptions options{home.path(), {}, std::chrono::milliseconds(60'000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"pick", {folder.string()}}, {"dialogs", {"yes"}}, {"now_ms", kReviewHostNow}}
          .dump();
  HostSession host(options);
  // Asserted, as the turn's write depends on this setup having been accepted.
  ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
  ASSERT_TRUE(
      host.call(host_request("m", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}})).contains("ok"));
  const std::string message = "Crea saludo.py que imprima hola";
  const json answer = host.call(host_request(
      "send", "vertex_send", {{"id", "c1"}, {"message", message}, {"onEvent", {{"$channel", "ev"}}}, {"locale", "es"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Revisé saludo.py punto por punto: imprime hola.");
  EXPECT_EQ(::kavro::testing::read_file(folder / "saludo.py"), "print('hola')\n");

  std::vector<json> rounds;
  for (const auto& request : fake.peer().received("generate")) {
    if (request.body.find(kReviewHostRoundMarker) != std::string::npos) rounds.push_back(json::parse(request.body));
  }
  // Write, first stop, answer after the review: a second review would make four. The assert also
  // guards the index 2 below.
  ASSERT_EQ(rounds.size(), 3u);
  const json& contents = rounds[2]["contents"];
  // The review request is the last entry, so the model's own first answer sits just before it, at
  // size - 2.
  EXPECT_EQ(contents[contents.size() - 2]["parts"], json::array({json{{"text", "Creé saludo.py."}}}));
  const std::string request = contents.back()["parts"][0]["text"];
  EXPECT_TRUE(request.starts_with("Antes de cerrar, haz lo que haría un experto:")) << request;
  // The request closes with the person's own words, here "Pedido: Crea saludo.py que imprima
  // hola".
  EXPECT_TRUE(request.ends_with("Pedido: " + message)) << request;
}

}  // namespace
}  // namespace kavro::vertex
