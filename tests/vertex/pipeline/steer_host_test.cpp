// Steering a running turn and previewing a delivered report, through the real command host
// (build/kavro-host) with the fake cloud service behind the host map.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "support/stored_store.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::host_request;
using nlohmann::json;

// Drives a real host process through its command lines while a fake cloud service plays the model,
// and checks steering notes and report previews by their answers and by the saved store. A slow
// scripted answer keeps a turn running long enough to write to it. The steering tests wait for the
// first text event before sending notes, since a chat without a running turn refuses them. Stored
// text is read straight from disk, so what is compared is what was saved, not what the host holds
// in memory.
constexpr std::uint64_t kNow = 1'760'000'000'000;

class SteerHostTest : public ::testing::Test {
 protected:
  // Builds the host's settings around this test's own folder. The fixed clock is added to the
  // given seams, which travel as JSON text in an environment variable; it makes the time stored
  // with a note predictable.
  HostOptions options(json seams = json::object()) const {
    seams["now_ms"] = kNow;
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    kavro::testing::use_test_credentials(out);
    return out;
  }
  std::string stored_text() const { return ::kavro::testing::read_store_file(kavro::testing::consented_store_file(home_.path())); }
  // Reads the file again on each call and looks at the first conversation, the only one these
  // tests write.
  json stored_messages() const { return json::parse(stored_text())["conversations"][0]["messages"]; }
  static json steer(std::string id, std::string chat, std::string message) {
    return host_request(std::move(id), "vertex_steer", {{"id", std::move(chat)}, {"message", std::move(message)}});
  }

  kavro::testing::TempDir home_;
};

TEST_F(SteerHostTest, NotesSentDuringATurnAreStoredAndReachTheNextRoundInOrder) {
  kavro::testing::write_consented_chat(home_.path());
  peers::CloudFake fake(configured_identity().principal);
  // The first answer streams slowly, so the turn is still running while the person writes.
  std::vector<json> events;
  // Thirty pieces and a closing one, 100 ms apart, keep the answer going for about three seconds.
  // The notes have to be sent within that time.
  for (int i = 0; i < 30; ++i) events.push_back(peers::model_chunk({peers::text_part("paso " + std::to_string(i) + " ")}));
  events.push_back(peers::model_chunk({peers::text_part("listo")}, "STOP", 10));
  fake.peer().enqueue("generate", peers::model_stream(events, std::chrono::milliseconds(100)));
  // The answer for the round that follows the notes; without it the fake would have nothing queued
  // for the second request.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Hecho, en español.")}, "STOP", 10)}));

  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  // Sent without waiting for its answer, because that arrives when the turn ends and the notes
  // must go out before then.
  host.send(host_request("send", "vertex_send", {{"id", "c1"}, {"message", "Resume el proyecto"}, {"onEvent", {{"$channel", "ev"}}}}));
  host.wait_line([](const json& line) { return line.value("channel", "") == "ev" && line["message"].contains("text"); });

  // Exactly the greatest length accepted; the next test shows that 16,001 characters are refused.
  const std::string longest(16'000, 'a');
  EXPECT_EQ(host.call(steer("s1", "c1", "Escríbelo en español"))["ok"], (json{{"status", "STEER_RECEIVED"}}));
  EXPECT_EQ(host.call(steer("s2", "c1", longest))["ok"], (json{{"status", "STEER_RECEIVED"}}));
  // Both are in the saved store at once, before the turn takes them.
  const json during = stored_messages();
  // Stops the test if messages are missing: size() is unsigned, so subtracting 2 from a smaller
  // size would wrap round to a huge index.
  ASSERT_GE(during.size(), 3u);
  EXPECT_EQ(during[during.size() - 2], (json{{"content", "Escríbelo en español"}, {"role", "user"}, {"status", "COMPLETE"},
                                             {"steer", true}, {"time", kNow}}));
  EXPECT_EQ(during.back()["content"], longest);

  const json answer = host.wait_line([](const json& line) { return line.value("id", "") == "send"; });
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  host.wait_line([](const json& line) {
    return line.value("channel", "") == "ev" && line["message"].value("stage", "") == "Recibí tu mensaje; lo tomo en cuenta.";
  });
  EXPECT_EQ(host.finish(), 0);

  // The request after the slow answer carries both notes, in the order sent; the first did not.
  const auto requests = fake.peer().received("generate");
  ASSERT_GE(requests.size(), 2u);
  // This request went out before the note was written, so finding the note here would mean the
  // requests were mixed up.
  EXPECT_EQ(requests[0].body.find("Escríbelo en español"), std::string::npos);
  const std::string& second = requests[1].body;
  // The search runs over the raw body, so it needs the accented letter as plain UTF-8 and not as a
  // JSON escape.
  const auto first_note = second.find("Escríbelo en español");
  const auto second_note = second.find(longest);
  ASSERT_NE(first_note, std::string::npos);
  ASSERT_NE(second_note, std::string::npos);
  EXPECT_LT(first_note, second_note);
}

// Covers refusals before, during and after a turn. The saved file must keep the same bytes across
// the refusals made while the turn runs.
TEST_F(SteerHostTest, RefusedNotesChangeNothing) {
  kavro::testing::write_consented_chat(home_.path());
  peers::CloudFake fake(configured_identity().principal);
  std::vector<json> events;
  for (int i = 0; i < 30; ++i) events.push_back(peers::model_chunk({peers::text_part("paso ")}));
  events.push_back(peers::model_chunk({peers::text_part("fin")}, "STOP", 10));
  fake.peer().enqueue("generate", peers::model_stream(events, std::chrono::milliseconds(100)));

  HostSession host(options(json{{"hosts", fake.host_map_entries()}}));
  // Before any turn runs, the chat has nothing to steer.
  EXPECT_EQ(host.call(steer("idle", "c1", "Hola"))["error"], "Este chat ya terminó de trabajar");
  host.send(host_request("send", "vertex_send", {{"id", "c1"}, {"message", "Cuenta hasta treinta"}, {"onEvent", {{"$channel", "ev"}}}}));
  host.wait_line([](const json& line) { return line.value("channel", "") == "ev" && line["message"].contains("text"); });
  // Taken once text is arriving, so that what the start of the turn saves is already in it and a
  // later difference would come from the notes.
  const std::string before = stored_text();

  // Blank text and text one character over the limit share an error. An unknown chat is answered
  // like an idle one, because neither has a running turn.
  const struct {
    std::string chat;
    std::string message;
    std::string error;
  } cases[] = {
      {"c1", " \n\t ", "Mensaje vacío o demasiado largo"},
      {"c1", std::string(16'001, 'a'), "Mensaje vacío o demasiado largo"},
      {"c1", "usa API_KEY=abc123", "No envíes credenciales en el chat."},
      {"otro", "Hola", "Este chat ya terminó de trabajar"},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(host.call(steer("bad" + std::to_string(n++), c.chat, c.message))["error"], c.error) << c.message.substr(0, 40);
  }
  EXPECT_EQ(stored_text(), before);

  EXPECT_EQ(host.call(host_request("stop", "vertex_cancel", {{"id", "c1"}}))["ok"], nullptr);
  // The answer to "send" marks the end of the turn. Without this wait the late note could still
  // find it running.
  host.wait_line([](const json& line) { return line.value("id", "") == "send"; });
  // Once the turn ended, a note is refused and nothing is added.
  EXPECT_EQ(host.call(steer("late", "c1", "¿Sigues?"))["error"], "Este chat ya terminó de trabajar");
  EXPECT_EQ(host.finish(), 0);
  // Accepted notes are stored with a "steer" key, so its absence from every message shows that
  // none was added.
  for (const json& message : stored_messages()) EXPECT_FALSE(message.contains("steer")) << message.dump();
}

// Text and digest are separate arguments so that a test can make them disagree, as an edited
// report would.
json delivered_report(const std::string& text, const std::string& digest) {
  return json{{"role", "assistant"},
              {"content", "Resumen breve"},
              {"artifact_content", text},
              {"generated_artifact", {{"status", "FILE_CREATED_AND_READBACK_VERIFIED"}, {"sha256", digest}, {"title", "Informe"}}}};
}

// A preview needs a verified status, a text to read and a digest that matches that text. Each
// altered report breaks one of these, except the last, which keeps its text in content alone and
// must still work.
TEST_F(SteerHostTest, APreviewReadsTheDeliveredReportBackAndRefusesAnythingElse) {
  const std::string report = "# Informe\n\nTres hallazgos comprobados.\n";
  const std::string digest = common::sha256_hex(report);
  json unverified = delivered_report(report, digest);
  unverified["generated_artifact"]["status"] = "FILE_CREATED";
  json textless = delivered_report(report, digest);
  textless.erase("artifact_content");
  // An array is not a text, so once artifact_content is gone there is nothing left to preview.
  textless["content"] = json::array();
  json content_only = delivered_report(report, digest);
  content_only.erase("artifact_content");
  content_only["content"] = report;
  // The order fixes the indexes used below: 0 the user's request, 1 the good report, 2 the edited
  // one, 3 the unverified one, 4 the one without text, 5 the one with content alone.
  kavro::testing::write_consented_chat(
      home_.path(), "c1",
      {json{{"role", "user"}, {"content", "Hazme un informe"}}, delivered_report(report, digest),
       delivered_report(report + "editado", digest), unverified, textless, content_only});
  const std::string before = stored_text();

  HostSession host(options());
  const json preview = host.call(host_request("p", "vertex_report_preview", {{"id", "c1"}, {"index", 1}}));
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  const json& answer = preview["ok"];
  EXPECT_EQ(answer["text"], report);
  EXPECT_EQ(answer["sha256"], digest);
  EXPECT_EQ(answer["title"], "Informe");
  EXPECT_EQ(answer["kind"], "markdown");
  EXPECT_EQ(answer["coverage"], "COMPLETE_BOUNDED_FILE_READ");
  const std::filesystem::path written = answer["path"].get<std::string>();
  EXPECT_EQ(written.parent_path().filename(), "reports");
  EXPECT_EQ(kavro::testing::read_file(written), report);
  // The same report previewed from its content alone is the same file.
  EXPECT_EQ(host.call(host_request("p5", "vertex_report_preview", {{"id", "c1"}, {"index", 5}}))["ok"], answer);

  // Index 0 is a user message and 6 is one past the last, and both get the same answer as the
  // unverified report at 3.
  const struct {
    std::string chat;
    int index;
    std::string error;
  } cases[] = {
      {"c1", 0, "Informe no disponible"},
      {"c1", 6, "Informe no disponible"},
      {"c1", 3, "Informe no disponible"},
      {"c1", 4, "Informe inválido"},
      {"c1", 2, "Informe del historial sin integridad confirmada"},
      {"nada", 1, "Conversación inexistente"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host.call(host_request("bad", "vertex_report_preview", {{"id", c.chat}, {"index", c.index}}))["error"], c.error)
        << c.chat << " " << c.index;
  }
  EXPECT_EQ(host.finish(), 0);
  // Previewing writes a report file but must leave the saved conversations untouched.
  EXPECT_EQ(stored_text(), before);
  // One file in the folder shows that the two good previews shared it and that the refused ones
  // left nothing behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(written.parent_path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace kavro::vertex
