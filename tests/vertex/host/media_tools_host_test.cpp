// An image made in a chat turn, through the real command host (build/kavro-host): the model asks
// for it, the fake cloud service's image model draws it, the chat shows it and the private
// storage keeps it where the media commands find it again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
using ::kavro::testing::TempDir;

// Queues two model replies, sends one turn, waits for the media event on the "ev" channel and uses
// the id it carries to read the image back. The replies and the environment are set before the
// HostSession is built from the options. The read goes through the same session, so it comes
// before finish.
TEST(MediaToolsHostTest, AnImageTheModelAsksForIsShownInTheChatAndKept) {
  TempDir home;
  ::kavro::testing::write_consented_chat(home.path());
  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                      {peers::call_part("kavro_image", {{"prompt", "Un faro al atardecer"}})}, "STOP", 40)}));
  // Matched on the tool's result text, so the closing sentence is served only to a request that
  // carries the image's success back to the model.
  fake.peer().enqueue_matching("generate", peers::body_contains("GENERATED_AND_SHOWN_IN_CHAT"),
                               peers::model_stream({peers::model_chunk({peers::text_part("Te dejé un faro.")}, "STOP", 20)}));
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"now_ms", 1'760'000'000'000}}.dump();
  HostSession host(options);
  const json answer = host.call(host_request(
      "send", "vertex_send",
      {{"id", "c1"}, {"message", "Dibuja un faro"}, {"onEvent", {{"$channel", "ev"}}}, {"locale", "es"}}));
  // Lines without a channel give "" and are passed over before "message" is looked up, which
  // matters because operator[] on a const json must not be given a missing key.
  const json shown = host.wait_line([](const json& line) {
    return line.value("channel", "") == "ev" && line["message"].contains("media");
  });
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Te dejé un faro.");
  const json& media = shown["message"]["media"];
  EXPECT_EQ(media["kind"], "image");
  EXPECT_EQ(media["mime"], "image/png");
  EXPECT_EQ(media["prompt"], "Un faro al atardecer");
  const json read = host.call(host_request("read", "vertex_media_read", {{"id", "c1"}, {"media", media["id"]}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(read.contains("ok")) << read.dump();
  EXPECT_EQ(read["ok"]["mime"], "image/png");
  EXPECT_EQ(read["ok"]["data"], peers::base64_text(peers::kFakePng));
  // Counted after the read: one drawing in all, so reading the image back asked for no second one.
  EXPECT_EQ(fake.peer().received("image").size(), 1u);
}

}  // namespace
}  // namespace kavro::vertex
