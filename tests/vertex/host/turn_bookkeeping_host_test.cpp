// What a work turn tells and records, through the real command host (build/kavro-host) against
// the fake cloud service: the sentence announced for each operation and the one told once it is
// recorded, the plan's counted operations, the adaptive mission that follows the objective, and the
// mode sentence the request carries.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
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

// Given to the host as `now_ms`, so the whole turn runs at one fixed time.
constexpr std::uint64_t kTurnNow = 1'760'000'000'000;

// All four arguments are sent for every capability, with an empty string where one does not apply,
// such as `text` in a read.
json operation_call(const std::string& capability, const std::string& path, const std::string& text) {
  return peers::call_part("kavro_operation", {{"capability", capability}, {"path", path}, {"text", text}, {"query", ""}});
}

// The messages of the turn's channel "ev", in order.
json turn_messages(const HostSession& host) {
  json out = json::array();
  for (const json& line : host.lines()) {
    // Plain answers have no channel; the empty default skips them where a direct lookup would need
    // the key to exist.
    if (line.value("channel", "") == "ev") out.push_back(line["message"]);
  }
  return out;
}

// The operation announcements and steps of the turn, as (kind, stage) pairs in order.
std::vector<std::pair<std::string, std::string>> told(const HostSession& host) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const json& message : turn_messages(host)) {
    // The keys are checked before they are read, since reading a missing key of a const json is
    // undefined. A step always counts, but another kind counts only if it names a capability,
    // which leaves the turn's other status messages out.
    if (message.is_object() && message.contains("stage") && message.contains("kind") &&
        (message["kind"] == "step" || message.contains("capability"))) {
      out.emplace_back(message["kind"].get<std::string>(), message["stage"].get<std::string>());
    }
  }
  return out;
}

// The order matters in each test: write the chat, queue the model's replies, start the host,
// authorise the folder, and only then send the message.
class TurnBookkeepingHostTest : public ::testing::Test {
 protected:
  HostOptions options() const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(60'000)};
    ::kavro::testing::use_test_credentials(host);
    // The scope request carries no path, so the authorised folder comes from `pick`; `hosts` sends
    // the cloud traffic to the fake.
    host.environment["KAVRO_TEST_SEAMS"] =
        json{{"hosts", fake_.host_map_entries()}, {"pick", {folder_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kTurnNow}}.dump();
    return host;
  }
  // The bodies of the chat's model requests (the memory map's own request left out).
  std::vector<std::string> chat_requests() const {
    std::vector<std::string> out;
    for (const auto& request : fake_.peer().received("generate")) {
      // The chat's requests are recognised by this phrase of their prompt; if its wording changes,
      // nothing matches and the count of rounds fails.
      if (request.body.find("Foco operativo vigente") != std::string::npos) out.push_back(request.body);
    }
    return out;
  }
  // The channel name must be the "ev" that turn_messages filters on, and the locale decides the
  // language of the sentences compared below.
  json send(HostSession& host, const std::string& message) {
    return host.call(host_request("send", "vertex_send",
                                  {{"id", "c1"}, {"message", message}, {"onEvent", {{"$channel", "ev"}}}, {"locale", "es"}}));
  }

  TempDir home_;
  TempDir work_;
  // Members are initialised in the order they are declared, so work_ must stay above this one.
  // canonical() needs an existing path and resolves links, as when the temporary folder is itself
  // reached through one.
  fs::path folder_ = fs::canonical(work_.path());
  peers::CloudFake fake_{configured_identity().principal};
};

// Three replies are scripted, one per round: a write, a read of the same file, and a closing text
// with no operation, which ends the turn.
TEST_F(TurnBookkeepingHostTest, AnAutomaticWorkTurnIsToldOperationByOperationAndItsMissionClosesOnWhatWasObserved) {
  ::kavro::testing::write_consented_chat(home_.path());
  // Two lines of text here are what later reads as "+2" in the write's step and "2 líneas" in the
  // read's.
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {operation_call("write_file", "notas.md", "uno\ndos\n")}, "STOP", 40)}));
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {operation_call("read_file", "notas.md", "")}, "STOP", 40)}));
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Creé notas.md con dos líneas y lo comprobé.")}, "STOP", 40)}));
  HostSession host(options());
  ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
  // Automatic mode lets the write run without asking; the next test leaves this call out and the
  // same capability waits for approval.
  ASSERT_TRUE(host.call(host_request("m", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}})).contains("ok"));
  const std::string objective = "Crea notas.md en la carpeta con dos líneas y compruébalo";
  const json answer = send(host, objective);
  // Asked for while the host is still running, since finish() ends the session.
  const json snapshot = host.call(host_request("snap", "agent_snapshot", {{"id", "c1"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(kavro::testing::read_file(folder_ / "notas.md"), "uno\ndos\n");

  // Intent before each operation, what was observed once it is recorded.
  const auto sentences = told(host);
  // Two operations, each with an announcement and a step, make four; it is an ASSERT because the
  // indexes below would otherwise run past the end.
  ASSERT_EQ(sentences.size(), 4u) << turn_messages(host).dump();
  EXPECT_EQ(sentences[0], (std::pair<std::string, std::string>{
                              "status", "Guardaré este documento con los resultados observados y comprobaré su escritura: notas.md."}));
  EXPECT_EQ(sentences[1].first, "step");
  // Only the beginning and the end are compared, which leaves the shortened digest between them
  // free.
  EXPECT_TRUE(sentences[1].second.starts_with("Creé notas.md · +2 · SHA-256 ")) << sentences[1].second;
  EXPECT_TRUE(sentences[1].second.ends_with("….")) << sentences[1].second;
  EXPECT_EQ(sentences[2], (std::pair<std::string, std::string>{
                              "status", "Leeré el documento para incorporar al análisis la información pertinente al objetivo: notas.md."}));
  EXPECT_EQ(sentences[3], (std::pair<std::string, std::string>{"step", "Leí notas.md · 2 líneas."}));

  // Three rounds, each request carrying the chat's mode sentence with the folder authorised.
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 3u);
  // The last round is the one examined, so the sentence must still be there after two operations
  // have been recorded.
  EXPECT_NE(requests[2].find("Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea "
                                  "documentos; también puedes usar la carpeta autorizada."),
            std::string::npos);

  // One adaptive mission for the objective: started once, each operation observed once, closed.
  ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
  const json& missions = snapshot["ok"]["missions"];
  ASSERT_EQ(missions.size(), 1u) << missions.dump();
  const json& mission = missions[0];
  // The objective is the person's message word for word.
  EXPECT_EQ(mission["objective"], objective);
  EXPECT_EQ(mission["status"], "COMPLETED") << mission.dump();
  ASSERT_EQ(mission["steps"].size(), 2u);
  EXPECT_EQ(mission["steps"][0]["id"], "observed-1");
  // The read depends on the write, so the observed steps form a chain in the order they ran.
  EXPECT_EQ(mission["steps"][1]["dependencies"], json::array({"observed-1"}));
  std::vector<std::string> mission_events;
  for (const json& event : snapshot["ok"]["events"]) {
    const std::string capability = event.value("capability", "");
    // The prefix takes in both "mission" and "mission_observation" and leaves out the events of
    // the operations themselves.
    if (capability.starts_with("mission")) mission_events.push_back(capability + ":" + event.value("execution_status", ""));
  }
  // One start, one observation for the write, one for the read and one close; a repeated start or
  // observation would lengthen the list and fail.
  EXPECT_EQ(mission_events, (std::vector<std::string>{"mission:RUNNING", "mission_observation:RECORDED",
                                                      "mission_observation:RECORDED", "mission:COMPLETED"}));
  // The turn's own answer must agree with the snapshot read after it.
  EXPECT_EQ(answer["ok"]["mission"]["status"], "COMPLETED") << answer.dump();
}

TEST_F(TurnBookkeepingHostTest, AWriteInAskModeAsksForApprovalAndTheMissionWaitsForIt) {
  ::kavro::testing::write_consented_chat(home_.path());
  // With the folder in place, approval is the only thing holding the write back; the last test
  // leaves it out to make the write fail.
  fs::create_directories(folder_ / "src");
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {operation_call("write_file", "src/main.py", "print('hola')\n")}, "STOP", 40)}));
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Propuse el cambio; espera tu aprobación.")}, "STOP", 40)}));
  HostSession host(options());
  ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
  const json answer = send(host, "Corrige el saludo de src/main.py del proyecto");
  const json snapshot = host.call(host_request("snap", "agent_snapshot", {{"id", "c1"}}));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // Nothing reaches the disk while the approval is pending, even though the turn itself has ended
  // well.
  EXPECT_FALSE(fs::exists(folder_ / "src" / "main.py"));

  const auto sentences = told(host);
  // The single operation still gives a pair: its announcement, then the request for approval, told
  // as a step in place of a result.
  ASSERT_EQ(sentences.size(), 2u) << turn_messages(host).dump();
  EXPECT_EQ(sentences[0].second,
            "Aplicaré el cambio propuesto tras comprobar permisos y conflictos; después contrastaré su efecto con las "
            "pruebas: src/main.py.");
  // The step names only the file, main.py, where the announcement gave its path, src/main.py.
  EXPECT_EQ(sentences[1], (std::pair<std::string, std::string>{
                              "step", "Pedí tu autorización para escribir · main.py. No se ejecuta hasta que respondas."}));
  EXPECT_EQ(answer["ok"]["verification"], "PENDING_USER_APPROVAL") << answer.dump();
  EXPECT_EQ(answer["ok"]["mission"]["status"], "WAITING_APPROVAL");
  ASSERT_EQ(snapshot["ok"]["missions"].size(), 1u);
  // The operation already has its step in the mission, left PENDING and not counted as done.
  EXPECT_EQ(snapshot["ok"]["missions"][0]["steps"][0]["status"], "PENDING") << snapshot["ok"]["missions"].dump();
}

// Automatic mode rules out a pause for approval, so what leaves the mission open is the write that
// failed.
TEST_F(TurnBookkeepingHostTest, ACompletionTheMissionCannotBackIsDeliveredAsPartialNamingWhatFailed) {
  ::kavro::testing::write_consented_chat(home_.path());
  // The model writes into a folder that does not exist, then claims the fix is done.
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {operation_call("write_file", "src/main.py", "print('hola')\n")}, "STOP", 40)}));
  // The claim comes back unchanged each time the open gap is put to the model.
  for (int i = 0; i < 3; ++i) {
    // With the write before them, these make four replies: the first claim and one more for each
    // of the two times the gap is put back.
    fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                         {peers::text_part("Listo, corregí el saludo.")}, "STOP", 40)}));
  }
  HostSession host(options());
  ASSERT_TRUE(host.call(host_request("s", "agent_scope", {{"id", "c1"}})).contains("ok"));
  ASSERT_TRUE(host.call(host_request("m", "agent_mode", {{"id", "c1"}, {"mode", "Automatic"}, {"confirmed", true}})).contains("ok"));
  const json answer = send(host, "Corrige el saludo de src/main.py del proyecto");
  EXPECT_EQ(host.finish(), 0);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // The gap went back to the model twice; the third identical check delivers the claim under the
  // partial heading, naming the gap.
  EXPECT_EQ(answer["ok"]["verification"], "PARTIAL_UNRESOLVED_EVIDENCE");
  EXPECT_EQ(answer["ok"]["mission"]["status"], "PARTIAL");
  // The whole array is compared, so this must be the only gap named.
  EXPECT_EQ(answer["ok"]["outstanding_evidence"], json::array({"falta corrección escrita con checkpoint y readback"}));
  const std::string content = answer["ok"]["content"];
  // Compared in full: the partial heading and its explanation come first, and the model's claim
  // follows unchanged.
  EXPECT_EQ(content,
            "# Resultado parcial — evidencia pendiente\n\nLa comprobación nativa sigue pendiente después de dos "
            "intentos sin nuevas observaciones. Se conserva el trabajo producido; no se declara cumplido el "
            "objetivo.\n\nListo, corregí el saludo.");
}

}  // namespace
}  // namespace kavro::vertex
