// The formulas of a chat answer as the store keeps them, through a real turn in the command host
// (build/kavro-host) against the fake cloud service: a formula the plain form carries becomes
// plain characters, and one it cannot carry (a fraction, a display block) is kept as the model
// wrote it, so that the interface still typesets it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "host/consented_chat.hpp"
#include "support/stored_store.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

using ::kavro::testing::host_request;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using nlohmann::json;

TEST(ReplyFormulasHostTest, PlainFormulasAreRewrittenAndTheOthersKeptAsWritten) {
  ::kavro::testing::TempDir home;
  ::kavro::testing::write_consented_chat(home.path());
  peers::CloudFake fake(configured_identity().principal);
  const std::string display = "$$\n\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i\n$$";
  const std::string answer = "El área es $x^2 \\cdot y$ y la razón $\\frac{a}{b}$.\n\n" + display + "\n\nFin.";
  fake.peer().enqueue_matching("generate", peers::body_contains("Calcula el área"),
                               peers::model_stream({peers::model_chunk({peers::text_part(answer)}, "STOP", 20)}));

  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", fake.host_map_entries()}, {"now_ms", 1'760'000'000'000}}.dump();
  HostSession host(options);
  const json sent = host.call(host_request("send", "vertex_send",
                                           {{"id", "c1"}, {"message", "Calcula el área"}, {"onEvent", {{"$channel", "ev"}}}}));
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(host.finish(), 0);

  const json messages =
      json::parse(::kavro::testing::read_store_file(::kavro::testing::consented_store_file(home.path())))["conversations"][0]["messages"];
  ASSERT_FALSE(messages.empty());
  const json& reply = messages.back();
  EXPECT_EQ(reply["role"], "assistant");
  const std::string content = reply["content"];
  EXPECT_NE(content.find("El área es x² · y y la razón $\\frac{a}{b}$."), std::string::npos) << content;
  EXPECT_NE(content.find(display), std::string::npos) << content;
}

}  // namespace
}  // namespace kavro::vertex
