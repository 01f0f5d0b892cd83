// Versions of a turn through the real command host (build/kavro-host): a send that replaces an
// earlier turn (`edit`, `previous`, `keep`) and `vertex_version`, with the fake cloud service
// recording what the model is sent, and the store read back after each run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/stored_store.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex::versions_host_tests {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::host_request;
using nlohmann::json;

constexpr std::uint64_t kNow = 1'760'000'000'000;
constexpr std::string_view kChanged = "La conversación cambió antes de continuar";
constexpr std::string_view kGone = "Ese mensaje ya no está en este chat";
constexpr std::string_view kNoVersion = "Esa versión no existe";
constexpr std::string_view kAnswering = "Ya hay una respuesta en curso en este chat";

json user(std::string text, std::uint64_t time, json attachments = json::array()) {
  return json{{"attachments", std::move(attachments)}, {"content", std::move(text)}, {"role", "user"},
              {"status", "COMPLETE"}, {"time", time}};
}
json answer(std::string text) { return json{{"content", std::move(text)}, {"role", "assistant"}, {"verification", "COMPLETED"}}; }

// Three finished turns, each word of them found nowhere else. The fake answers a turn by the
// focus text of its request ("KAVRO: " and the message), which the memory map's refresh after a
// turn never sends.
std::vector<json> three_turns() {
  return {user("PRIMERA-VIEJA", 1000, json::array({json{{"id", "adj-1"}, {"name", "a.txt"}}, json{{"id", "adj-2"}, {"name", "b.txt"}}})),
          answer("RESPUESTA-UNO"), user("SEGUNDA-PREGUNTA", 2000), answer("RESPUESTA-DOS"),
          user("TERCERA-PREGUNTA", 3000), answer("RESPUESTA-TRES")};
}

class VersionsHostTest : public ::testing::Test {
 protected:
  void SetUp() override { kavro::testing::write_consented_chat(home_.path(), "c1", three_turns()); }
  HostOptions options(json seams = json::object()) const {
    seams["now_ms"] = kNow;
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    kavro::testing::use_test_credentials(out);
    return out;
  }
  std::string stored_text() const { return kavro::testing::read_store_file(kavro::testing::consented_store_file(home_.path())); }
  json stored_chat() const { return json::parse(stored_text())["conversations"][0]; }
  static json edit(std::string id, std::string message, json index, json previous, json keep = nullptr) {
    return host_request(std::move(id), "vertex_send",
                        {{"id", "c1"}, {"message", std::move(message)}, {"onEvent", {{"$channel", "ev"}}},
                         {"edit", std::move(index)}, {"previous", std::move(previous)}, {"keep", std::move(keep)}});
  }
  static json version(std::string id, json at, json number, json chat = "c1") {
    return host_request(std::move(id), "vertex_version", {{"id", std::move(chat)}, {"at", std::move(at)}, {"version", std::move(number)}});
  }
  static std::vector<std::string> contents(const json& messages) {
    std::vector<std::string> out;
    for (const json& message : messages) out.push_back(message["content"]);
    return out;
  }

  kavro::testing::TempDir home_;
};

// Editing the first of three turns: the model is sent the new message and nothing set aside; the
// chat shows the new turn, with the three old ones kept as version 1; choosing it brings them
// back, and a restart shows the version chosen last.
TEST_F(VersionsHostTest, AnEditOfTheFirstOfThreeTurnsSendsOnlyTheShownPathAndKeepsTheOldOne) {
  peers::CloudFake fake(configured_identity().principal);
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: PRIMERA-NUEVA"),
                               peers::model_stream({peers::model_chunk({peers::text_part("RESPUESTA-NUEVA")}, "STOP", 10)}));
  {
    HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
    const json sent = host.call(edit("edit", "PRIMERA-NUEVA", 0, 1000, json::array({"adj-2"})));
    ASSERT_TRUE(sent.contains("ok")) << sent.dump();
    EXPECT_EQ(sent["ok"]["content"], "RESPUESTA-NUEVA");
    const json shown = host.call(host_request("snap", "vertex_snapshot"))["ok"]["conversations"][0];
    EXPECT_EQ(contents(shown["messages"]), (std::vector<std::string>{"PRIMERA-NUEVA", "RESPUESTA-NUEVA"}));
    EXPECT_EQ(shown["versions"]["forks"][0]["shown"], 2);
    EXPECT_EQ(host.finish(), 0);
  }
  json turn_request;
  for (const auto& request : fake.peer().received("generate")) {
    if (request.body.find("Foco operativo vigente") != std::string::npos) turn_request = json::parse(request.body);
  }
  ASSERT_TRUE(turn_request.is_object());
  const std::string sent = turn_request["contents"].dump();
  EXPECT_NE(sent.find("PRIMERA-NUEVA"), std::string::npos);
  for (const char* old : {"PRIMERA-VIEJA", "RESPUESTA-UNO", "SEGUNDA-PREGUNTA", "RESPUESTA-DOS", "TERCERA-PREGUNTA", "RESPUESTA-TRES"}) {
    EXPECT_EQ(sent.find(old), std::string::npos) << old;
  }

  // The stored form: the new path, and the old one as version 1 of the fork at 0; the new message
  // keeps the one attachment asked for, copied from the old one.
  const json chat = stored_chat();
  EXPECT_EQ(chat["messages"][0]["attachments"], json::array({json{{"id", "adj-2"}, {"name", "b.txt"}}}));
  EXPECT_EQ(chat["messages"][0]["time"], kNow);
  const json& fork = chat["versions"]["forks"][0];
  EXPECT_EQ(fork["at"], 0);
  EXPECT_EQ(fork["set_aside"][0]["version"], 1);
  EXPECT_EQ(fork["set_aside"][0]["messages"], json(three_turns()));

  {
    HostSession host(options());
    const json changes = host.call(version("back", 0, 1))["ok"];
    ASSERT_EQ(changes["conversations"].size(), 1u) << changes.dump();
    EXPECT_EQ(changes["conversations"][0]["messages"], json(three_turns()));
    EXPECT_EQ(changes["conversations"][0]["versions"]["forks"][0]["shown"], 1);
    EXPECT_EQ(host.finish(), 0);
  }
  // A restart reads the version chosen last.
  HostSession again(options());
  const json shown = again.call(host_request("snap", "vertex_snapshot"))["ok"]["conversations"][0];
  EXPECT_EQ(shown["messages"], json(three_turns()));
  EXPECT_EQ(shown["versions"]["forks"][0]["set_aside"][0]["version"], 2);
  EXPECT_EQ(contents(shown["versions"]["forks"][0]["set_aside"][0]["messages"]),
            (std::vector<std::string>{"PRIMERA-NUEVA", "RESPUESTA-NUEVA"}));
  EXPECT_EQ(again.finish(), 0);
}

// Requests that name a message, a version or an argument wrongly answer their text and leave the
// store's file byte for byte as it was; a chat with one version is stored without `versions`.
TEST_F(VersionsHostTest, RefusedRequestsAnswerTheirTextsAndChangeNothing) {
  peers::CloudFake fake(configured_identity().principal);
  const std::string before = stored_text();
  EXPECT_EQ(before.find("versions"), std::string::npos);
  struct Case {
    json request;
    std::string error;
  };
  const Case cases[] = {
      {edit("answer", "Otra", 1, 1000), std::string(kGone)},
      {edit("past-end", "Otra", 6, 1000), std::string(kGone)},
      {edit("huge", "Otra", json::parse("18446744073709551615"), 1000), std::string(kGone)},
      {edit("other-time", "Otra", 2, 1000), std::string(kChanged)},
      {edit("no-time", "Otra", 0, nullptr), std::string(kChanged)},
      {edit("unknown-attachment", "Otra", 0, 1000, json::array({"adj-9"})), std::string(kChanged)},
      {edit("blank", " ", 0, 1000), "Mensaje vacío o demasiado largo"},
      {version("no-fork", 0, 1), std::string(kNoVersion)},
      {version("no-chat", 0, 1, "c9"), "Conversación inexistente"},
      {version("version-0", 0, 0), std::string(kNoVersion)},
  };
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  const json snapshot = host.call(host_request("before", "vertex_snapshot"))["ok"];
  EXPECT_FALSE(snapshot["conversations"][0].contains("versions"));
  for (const Case& c : cases) {
    const std::string id = c.request["id"];
    EXPECT_EQ(host.call(c.request)["error"], c.error) << id;
  }
  const json text_at = host.call(version("text-at", "0", 1));
  EXPECT_TRUE(text_at.value("error", "").starts_with("invalid args `at` for command `vertex_version`")) << text_at.dump();
  const json keep_number = host.call(edit("keep-number", "Otra", 0, 1000, json::array({7})));
  EXPECT_TRUE(keep_number.value("error", "").starts_with("invalid args `keep` for command `vertex_send`")) << keep_number.dump();
  EXPECT_EQ(host.call(host_request("after", "vertex_snapshot"))["ok"], snapshot);
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(fake.peer().received("generate").empty());
  EXPECT_EQ(stored_text(), before);
}

// A second window that still shows the old message cannot replace it again once the first window
// did: its `previous` no longer matches, and nothing changes. Versions 1..3 of an answer are then
// walked, and an edit while the chat answers is refused.
TEST_F(VersionsHostTest, ASecondWindowsStaleEditIsRefusedAndVersionsAreWalked) {
  peers::CloudFake fake(configured_identity().principal);
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: TERCERA-PREGUNTA"),
                               peers::model_stream({peers::model_chunk({peers::text_part("OTRA-TRES")}, "STOP", 10)}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  // A regenerate: the same text again.
  ASSERT_TRUE(host.call(edit("first", "TERCERA-PREGUNTA", 4, 3000)).contains("ok"));
  const std::string after_first = stored_text();
  EXPECT_EQ(host.call(edit("second", "TERCERA-PREGUNTA", 4, 3000))["error"], kChanged);
  EXPECT_EQ(stored_text(), after_first);

  // A third version, streamed slowly so that the chat is still answering meanwhile.
  std::vector<json> events;
  events.push_back(peers::model_chunk({peers::text_part("OTRA-MAS")}));
  for (int i = 0; i < 19; ++i) events.push_back(peers::model_chunk({peers::text_part(".")}));
  events.push_back(peers::model_chunk({peers::text_part(".")}, "STOP", 10));
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: TERCERA-PREGUNTA"),
                               peers::model_stream(events, std::chrono::milliseconds(60)));
  json third_request = edit("third", "TERCERA-PREGUNTA", 4, kNow);
  third_request["args"]["onEvent"] = {{"$channel", "ev3"}};
  const std::size_t from = host.send(third_request);
  host.wait_line([](const json& line) { return line.value("channel", "") == "ev3" && line["message"].contains("text"); }, from);
  EXPECT_EQ(host.call(version("busy", 4, 1))["error"], kAnswering);
  EXPECT_EQ(host.call(edit("busy-edit", "Otra", 0, 1000))["error"], kAnswering);
  const json third = host.wait_line([](const json& line) { return line.value("id", "") == "third"; });
  ASSERT_TRUE(third.contains("ok")) << third.dump();

  std::vector<std::string> answers;
  for (int n : {1, 2, 3}) {
    const json changes = host.call(version("walk" + std::to_string(n), 4, n))["ok"];
    ASSERT_EQ(changes["conversations"].size(), 1u) << changes.dump();
    answers.push_back(changes["conversations"][0]["messages"][5]["content"]);
    EXPECT_EQ(changes["conversations"][0]["versions"]["forks"][0]["shown"], n);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"RESPUESTA-TRES", "OTRA-TRES", "OTRA-MAS" + std::string(20, '.')}));
  EXPECT_EQ(host.call(version("past-last", 4, 4))["error"], kNoVersion);
  EXPECT_EQ(host.finish(), 0);
}

// The export ("Exportar historial") of a chat holds the path chosen last and nothing of the
// versions set aside, whichever is chosen.
TEST_F(VersionsHostTest, TheExportHoldsTheChosenPathAndNothingSetAside) {
  peers::CloudFake fake(configured_identity().principal);
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: PRIMERA-NUEVA"),
                               peers::model_stream({peers::model_chunk({peers::text_part("RESPUESTA-NUEVA")}, "STOP", 10)}));
  kavro::testing::TempDir out;
  const std::filesystem::path earlier = out.path() / "anterior.json";
  const std::filesystem::path newer = out.path() / "nueva.json";
  HostSession host(options(json{{"hosts", fake.host_map_entries()}, {"pick", {earlier.string(), newer.string()}}}));
  ASSERT_TRUE(host.call(edit("edit", "PRIMERA-NUEVA", 0, 1000)).contains("ok"));
  const std::vector<std::string> old_texts{"PRIMERA-VIEJA", "RESPUESTA-UNO", "SEGUNDA-PREGUNTA", "RESPUESTA-DOS", "TERCERA-PREGUNTA", "RESPUESTA-TRES"};
  const std::vector<std::string> new_texts{"PRIMERA-NUEVA", "RESPUESTA-NUEVA"};
  const struct {
    int version;
    std::filesystem::path file;
    const std::vector<std::string>& held;
    const std::vector<std::string>& left_out;
  } cases[] = {{1, earlier, old_texts, new_texts}, {2, newer, new_texts, old_texts}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.version);
    ASSERT_TRUE(host.call(version("choose" + std::to_string(one.version), 0, one.version)).contains("ok"));
    const json exported = host.call(host_request("export" + std::to_string(one.version), "vertex_export", {{"id", "c1"}, {"all", false}}));
    ASSERT_TRUE(exported.contains("ok")) << exported.dump();
    const json document = json::parse(kavro::testing::read_file(one.file));
    EXPECT_EQ(contents(document["conversations"][0]["messages"]), one.held);
    const std::string text = document.dump();
    for (const std::string& absent : one.left_out) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(host.finish(), 0);
}

// After a restart, the chat list's search finds the words of a version set aside, and names the
// version that shows them; a chat's own find does not.
TEST_F(VersionsHostTest, AfterARestartTheSearchFindsTheVersionSetAside) {
  peers::CloudFake fake(configured_identity().principal);
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: PRIMERA-NUEVA"),
                               peers::model_stream({peers::model_chunk({peers::text_part("RESPUESTA-NUEVA")}, "STOP", 10)}));
  {
    HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
    ASSERT_TRUE(host.call(edit("edit", "PRIMERA-NUEVA", 0, 1000)).contains("ok"));
    EXPECT_EQ(host.finish(), 0);
  }
  HostSession again(options());
  const json found = again.call(host_request("search", "vertex_search", {{"query", "respuesta-dos"}}));
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_EQ(found["ok"]["messages"].size(), 1u) << found.dump();
  EXPECT_EQ(found["ok"]["messages"][0]["index"], 3);
  EXPECT_EQ(found["ok"]["messages"][0]["versions"], (json::array({json{{"at", 0}, {"version", 1}}})));
  const json within = again.call(host_request("find", "vertex_search", {{"query", "respuesta-dos"}, {"chat", "c1"}}));
  EXPECT_EQ(within["ok"]["messages"], json::array()) << within.dump();
  EXPECT_EQ(again.finish(), 0);
}

// A retry after a failed answer takes its place: no version is kept of the failure.
TEST_F(VersionsHostTest, ARetryAfterAFailedAnswerReplacesIt) {
  std::vector<json> failed = three_turns();
  failed.back() = json{{"content", "No pude terminar esto"}, {"error", "HTTP 500"}, {"role", "assistant"},
                       {"verification", "PARTIAL_OBSERVED_FAILURE"}};
  failed[4]["status"] = "ERROR_NO_AUTO_RETRY";
  kavro::testing::write_consented_chat(home_.path(), "c1", failed);
  peers::CloudFake fake(configured_identity().principal);
  fake.peer().enqueue_matching("generate", peers::body_contains("KAVRO: TERCERA-PREGUNTA"),
                               peers::model_stream({peers::model_chunk({peers::text_part("AHORA-SI")}, "STOP", 10)}));
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  ASSERT_TRUE(host.call(edit("retry", "TERCERA-PREGUNTA", 4, 3000)).contains("ok"));
  EXPECT_EQ(host.finish(), 0);
  const json chat = stored_chat();
  EXPECT_EQ(contents(chat["messages"]), (std::vector<std::string>{"PRIMERA-VIEJA", "RESPUESTA-UNO", "SEGUNDA-PREGUNTA",
                                                                  "RESPUESTA-DOS", "TERCERA-PREGUNTA", "AHORA-SI"}));
  EXPECT_FALSE(chat.contains("versions"));
}

// An edit whose save fails puts the chat back as it was: its path, no versions.
TEST_F(VersionsHostTest, AnEditWhoseSaveFailsLeavesTheChatAsItWas) {
  peers::CloudFake fake(configured_identity().principal);
  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  const json before = host.call(host_request("before", "vertex_snapshot"))["ok"];
  std::filesystem::create_directories(kavro::testing::consented_store_file(home_.path()).parent_path() / "gateway-r7.pending" / "held");
  EXPECT_EQ(host.call(edit("edit", "PRIMERA-NUEVA", 0, 1000))["error"],
            "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar");
  EXPECT_EQ(host.call(host_request("after", "vertex_snapshot"))["ok"], before);
  EXPECT_EQ(host.call(host_request("running", "vertex_running"))["ok"], json::array());
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(fake.peer().received("generate").empty());
}

}  // namespace
}  // namespace kavro::vertex::versions_host_tests
