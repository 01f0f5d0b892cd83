// Isolated commands through the real command host (build/kavro-host), as the window drives them,
// against the fake engine client: an approved suite run observed in its container, a run without
// a count refused, the build without an image going to the rootless sandbox, and a chat turn whose model
// runs the suite and gets the observation back.
#include "execution/fake_engine.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "vertex/connection/configured_identity.hpp"

namespace kavro::execution {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeEngine;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr const char* kTests =
    "import unittest\n\nclass T(unittest.TestCase):\n    def test_a(self):\n        pass\n\n    def test_b(self):\n        pass\n";

json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

json isolated(const std::string& profile, const std::string& path) {
  return json{{"capability", "isolated_command"}, {"path", path}, {"text", ""}, {"query", profile}};
}

class ContainerHostTest : public ::testing::Test {
 protected:
  ContainerHostTest() {
    fs::create_directories(folder_ / "tests");
    testing::write_file(folder_ / "tests" / "test_a.py", kTests);
    testing::write_file(folder_ / "tests" / "__init__.py", "");
  }
  HostOptions options(const json& seams, bool with_image = true) const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(180'000)};
    host.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    host.environment["PATH"] = engine_.path_variable();
    if (with_image) host.environment["KAVRO_R8_SANDBOX_IMAGE"] = testing::kPinnedImage;
    return host;
  }
  json seams() const { return json{{"pick", {folder_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}}; }

  TempDir home_;
  TempDir work_;
  fs::path folder_ = fs::canonical(work_.path());
  FakeEngine engine_;
};

json run(const std::string& id, const json& proposal) {
  return request(id, "agent_run", {{"id", "chat-1"}, {"proposal", proposal}, {"onEvent", {{"$channel", id}}}});
}

json decide(const std::string& id, const json& proposed) {
  return request(id, "agent_decide", {{"id", "chat-1"}, {"operation", proposed["ok"]["id"]}, {"decision", "approve"}});
}

TEST_F(ContainerHostTest, AnApprovedSuiteRunsInAContainerThatIsRemovedAfterwards) {
  HostSession host(options(seams()));
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));

  const json proposed = host.call(run("r", isolated("python_test", "tests")));
  ASSERT_EQ(proposed["ok"]["status"], "PENDING") << proposed.dump();
  const json done = host.call(decide("d", proposed));
  ASSERT_EQ(done["ok"]["status"], "COMPLETED") << done.dump();
  const json& observed = done["ok"]["result"];
  EXPECT_EQ(observed["profile"], "python_test");
  EXPECT_EQ(observed["test_count_observed"], 2);
  EXPECT_EQ(observed["isolation"], "LOCAL_LINUX_CONTAINER");
  EXPECT_EQ(observed["cleanup"], "CONFIRMED");
  // The folder target became the workspace itself.
  EXPECT_EQ(observed["source_manifest"][1]["path"], "test_a.py");

  engine_.answer("run", {{"stdout", "Ran 3 tests\n"}, {"stderr", "Ran 3 tests\nOK\n"}});
  const json zero = host.call(decide("z", host.call(run("r2", isolated("python_test", "")))));
  EXPECT_EQ(zero["ok"]["status"], "FAILED") << zero.dump();
  EXPECT_EQ(zero["ok"]["result"]["error"], "TEST_EXECUTION_NOT_OBSERVED_OR_ZERO_TESTS: exit zero alone is insufficient");
  EXPECT_EQ(host.finish(), 0);

  const auto calls = engine_.calls();
  ASSERT_EQ(calls.size(), 6u);
  for (std::size_t run_call : {1u, 4u}) {
    const std::string name = calls[run_call]["argv"][5];
    EXPECT_EQ(calls[run_call + 1]["argv"], (json{"container", "rm", "--force", name}));
  }
  EXPECT_NE(calls[1]["argv"][5], calls[4]["argv"][5]);
}

TEST_F(ContainerHostTest, WithoutAnImageTheRootlessSandboxRefusesARootHost) {
  HostSession host(options(seams(), false));
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  const json done = host.call(decide("d", host.call(run("r", isolated("python_test", "")))));
  const std::string error = done["ok"]["result"]["error"];
  EXPECT_TRUE(error.starts_with("ROOTLESS_EXECUTION_FAILED exit=1: ")) << done.dump();
  EXPECT_NE(error.find("eligible Linux user UID1000 required"), std::string::npos) << error;
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(engine_.calls().empty());
}

TEST_F(ContainerHostTest, AChatTurnRunsTheSuiteAndTheModelGetsTheObservation) {
  ::kavro::testing::write_consented_chat(home_.path(), "chat-1");
  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                      {peers::call_part("kavro_operation", isolated("python_test", ""))}, "STOP", 40)}));
  fake.peer().enqueue_matching("generate", peers::body_contains("functionResponse"),
                               peers::model_stream({peers::model_chunk(
                                   {peers::text_part("Las 2 pruebas pasaron en un contenedor aislado.")}, "STOP", 60)}));
  HostOptions host_options = options(json::object());
  ::kavro::testing::use_test_credentials(host_options);
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"pick", {folder_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}}.dump();
  HostSession host(host_options);
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  const json mode = host.call(request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "FullControl"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  const json answer = host.call(request("send", "vertex_send",
                                        {{"id", "chat-1"},
                                         {"message", "Ejecuta las pruebas de Python del proyecto"},
                                         {"onEvent", {{"$channel", "ev"}}},
                                         {"locale", "es"}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(host.finish(), 0);

  std::string body;
  for (const auto& generated : fake.peer().received("generate")) {
    if (generated.body.find("functionResponse") != std::string::npos) {
      body = generated.body;
      break;
    }
  }
  ASSERT_FALSE(body.empty());
  EXPECT_NE(body.find("LOCAL_LINUX_CONTAINER"), std::string::npos) << body.substr(0, 2000);
  EXPECT_NE(body.find("test_count_observed"), std::string::npos);
  EXPECT_EQ(engine_.calls().size(), 3u);
}

}  // namespace
}  // namespace kavro::execution
