// The conversation store's commands and the cloud connection through the real command host
// (build/kavro-host), with the fake cloud service behind the host map.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "support/stored_store.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::HostRun;
using kavro::testing::run_host;
using nlohmann::json;

constexpr std::uint64_t kNow = 1'760'000'000'000;
constexpr std::string_view kNotice = "Historial ilegible: se preservó el archivo original; envío deshabilitado.";

using kavro::testing::host_request;
json manage(std::string id, std::string action, std::string target, std::string value = "") {
  return host_request(std::move(id), "vertex_manage", {{"action", std::move(action)}, {"id", std::move(target)}, {"value", std::move(value)}});
}

class VertexHostTest : public ::testing::Test {
 protected:
  std::filesystem::path store_folder() const { return home_.path() / ".kavro" / "private-r8"; }
  std::filesystem::path store_file() const { return store_folder() / "gateway-r7.json"; }
  std::string read(const std::filesystem::path& path) const { return kavro::testing::read_store_file(path); }
  void write(const std::filesystem::path& path, std::string_view bytes) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  HostOptions options(json seams = json::object()) const {
    seams["now_ms"] = kNow;
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    out.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
    return out;
  }
  json ok(const HostRun& run, const std::string& id) const {
    auto answer = run.answer(id);
    EXPECT_TRUE(answer && answer->contains("ok")) << id << ": " << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok") ? (*answer)["ok"] : json();
  }
  std::string error(const HostRun& run, const std::string& id) const {
    auto answer = run.answer(id);
    EXPECT_TRUE(answer && answer->contains("error")) << id << ": " << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("error") ? (*answer)["error"].get<std::string>() : std::string();
  }

  kavro::testing::TempDir home_;
};

TEST_F(VertexHostTest, TheFirstSnapshotIsTheDefaultStore) {
  auto run = run_host({host_request("s", "vertex_snapshot", {{"locale", "es"}})}, options());
  ASSERT_EQ(run.exit_code, 0);
  const ConfiguredIdentity& identity = configured_identity();
  EXPECT_EQ(ok(run, "s"), json({{"schedules", json::array()},
                                {"chat_metadata", json::object()},
                                {"version", 6},
                                {"consent", false},
                                {"principal", identity.principal},
                                {"project", identity.project},
                                {"retain", true},
                                {"selected", ""},
                                {"conversations", json::array()},
                                {"activity", json::array()}}));
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(VertexHostTest, ManageActionsAreSavedAndRefusedWithTheirTexts) {
  auto run = run_host({manage("new", "new", "c1"), manage("rename", "rename", "c1", "Viaje"),
                       manage("model", "model", "c1", "automatic"), manage("kind", "kind", "c1", "code"),
                       manage("empty-id", "new", ""), manage("long-id", "new", std::string(81, 'x')),
                       manage("bad-fork", "fork", "c1", "{nope"), manage("fork-index", "fork", "c1", R"({"new_id":"n","index":-1})"),
                       manage("feedback-index", "feedback", "c1", R"({"index":1.5,"vote":"up"})"),
                       manage("unknown", "archivar", "c1"), host_request("cancel", "vertex_cancel", {{"id", nullptr}}),
                       host_request("snap", "vertex_snapshot")},
                      options());
  ASSERT_EQ(run.exit_code, 0);
  const json snapshot = ok(run, "snap");
  json changed = ok(run, "kind");
  EXPECT_EQ(changed["whole"], true);
  for (const char* key : {"revision", "whole", "removed", "order", "tails", "rows"}) changed.erase(key);
  EXPECT_EQ(changed, snapshot);
  EXPECT_EQ(snapshot["conversations"][0]["name"], "Viaje");
  EXPECT_EQ(snapshot["conversations"][0]["model"], "automatic");
  EXPECT_EQ(snapshot["conversations"][0]["thinking"], "LOW");
  EXPECT_EQ(snapshot["chat_metadata"]["c1"]["kind"], "code");
  EXPECT_EQ(snapshot["activity"].size(), 4u);
  EXPECT_EQ(snapshot["activity"][2], json::parse(R"({"conversation":"c1","event":"model","selection":"automatic","time":1760000000000})"));
  EXPECT_EQ(error(run, "empty-id"), "ID inválido");
  EXPECT_EQ(error(run, "long-id"), "ID inválido");
  EXPECT_EQ(error(run, "bad-fork"), "Continuación inválida");
  EXPECT_EQ(error(run, "fork-index"), "Mensaje de origen requerido");
  EXPECT_EQ(error(run, "feedback-index"), "Mensaje requerido");
  EXPECT_EQ(error(run, "unknown"), "Acción no permitida");
  EXPECT_TRUE(ok(run, "cancel").is_null());
  EXPECT_EQ(json::parse(read(store_file())), snapshot);

  // A save that fails puts everything back: memory and file keep the last saved store. (A folder
  // with content under the pending name fails the save; one left before the start is moved aside,
  // so it is put there once the program runs.)
  const std::string saved = read(store_file());
  kavro::testing::HostSession host(options());
  ASSERT_EQ(host.call(host_request("before", "vertex_snapshot"))["ok"], snapshot);
  std::filesystem::create_directories(store_folder() / "gateway-r7.pending" / "held");
  EXPECT_EQ(host.call(manage("rename", "rename", "c1", "Otro"))["error"],
            "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar");
  EXPECT_EQ(host.call(host_request("snap", "vertex_snapshot"))["ok"], snapshot);
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(read(store_file()), saved);
}

TEST_F(VertexHostTest, AContinuationIsNamedInTheInterfacesLanguage) {
  // The interface's language, as the page's bridge adds it to every call; the source's name kept.
  const std::vector<std::pair<json, std::string>> cases{
      {"en", "Viaje · continuation"},   {"pt-BR", "Viaje · continuação"}, {"es", "Viaje · continuación"},
      {nullptr, "Viaje · continuación"}, {"pt", "Viaje · continuación"},   {"EN", "Viaje · continuación"},
  };
  std::vector<json> requests{manage("rename", "rename", "c1", "Viaje")};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json fork = manage("f" + std::to_string(i), "fork", "c1", json{{"new_id", "n" + std::to_string(i)}, {"index", 0}}.dump());
    if (!cases[i].first.is_null()) fork["args"]["locale"] = cases[i].first;
    requests.push_back(fork);
  }
  // A chat with a first message, for a continuation to start from.
  Data data = default_data(configured_identity());
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Nueva conversación";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "hola"}});
  data.conversations.push_back(chat);
  write(store_file(), store_to_json_text(data).value());
  auto run = run_host(requests, options());
  ASSERT_EQ(run.exit_code, 0);
  const json stored = json::parse(read(store_file()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json answer = ok(run, "f" + std::to_string(i));
    ASSERT_TRUE(answer.is_object()) << i;
    const json& made = answer["conversations"][i + 1];
    EXPECT_EQ(made["id"], "n" + std::to_string(i));
    EXPECT_EQ(made["name"], cases[i].second) << cases[i].first;
  }
  // The source keeps its name, whatever language asked.
  EXPECT_EQ(stored["conversations"][0]["name"], "Viaje");
}

TEST_F(VertexHostTest, AnUnreadableStoreIsKeptAndEveryWriteAnswersTheNotice) {
  const std::string foreign = R"({"version":6,"consent":true,"principal":"otra@example.com","project":"x","retain":true,)"
                              R"("selected":"","conversations":[],"activity":[]})";
  write(store_file(), foreign);
  auto run = run_host({host_request("s", "vertex_snapshot"), manage("new", "new", "c1"), manage("retain", "retain", "", "false"),
                       host_request("cancel", "vertex_cancel")},
                      options());
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(error(run, "s"), kNotice);
  EXPECT_EQ(error(run, "new"), kNotice);
  EXPECT_EQ(error(run, "retain"), kNotice);
  EXPECT_TRUE(ok(run, "cancel").is_null());
  EXPECT_EQ(read(store_file()), foreign);
}

TEST_F(VertexHostTest, ConnectingChecksTheAccountAndRecordsTheConsent) {
  peers::CloudFake fake(configured_identity().principal);
  write(home_.path() / "adc.json",
        R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  const json seams{{"hosts", fake.host_map_entries()}};
  // The connection is a task: the snapshot that shows it is read once it has answered.
  auto run = run_host({host_request("connect", "vertex_connect", {{"locale", "es"}})}, options(seams));
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ok(run, "connect").is_null());
  run = run_host({host_request("snap", "vertex_snapshot")}, options(seams));
  const json snapshot = ok(run, "snap");
  EXPECT_EQ(snapshot["consent"], true);
  EXPECT_EQ(snapshot["activity"], json::array({{{"event", "connection_consent"},
                                                {"location", "global"},
                                                {"principal", configured_identity().principal},
                                                {"project", configured_identity().project},
                                                {"time", kNow}}}));
  ASSERT_EQ(fake.peer().received("token").size(), 1u);
  EXPECT_EQ(fake.peer().received("token")[0].body, "grant_type=refresh_token&client_id=cid&client_secret=cs&refresh_token=rt");
  EXPECT_EQ(json::parse(read(store_file())), snapshot);

  // Another account: refused naming both accounts (an address that cannot be shown as it came is
  // left unnamed), nothing recorded; disconnecting clears the consent.
  const std::string changed = "La identidad ADC cambió. No se enviará historial de otra identidad.";
  struct Other {
    std::string userinfo;
    std::string refusal;
  };
  const std::vector<Other> others{
      {R"({"email":"otra@example.com"})",
       changed + " Iniciaste sesión con otra@example.com; esta versión de KAVRO usa " + configured_identity().principal + "."},
      {R"({"email":")" + configured_identity().principal + R"( "})", changed},
      {R"({"email":"otra\u0007@example.com"})", changed},
      {R"({"email":")" + std::string(250, 'a') + R"(@x.es"})", changed},
      {R"({"email":7})", changed},
      {R"({"name":"Otra"})", changed},
  };
  for (const Other& other : others) {
    fake.peer().enqueue("userinfo", peers::ScriptedAnswer::json(200, other.userinfo));
    run = run_host({host_request("connect", "vertex_connect")}, options(seams));
    EXPECT_EQ(error(run, "connect"), other.refusal) << other.userinfo;
  }
  run = run_host({host_request("snap", "vertex_snapshot"), manage("off", "disconnect", "")}, options(seams));
  EXPECT_EQ(ok(run, "snap"), snapshot);
  EXPECT_EQ(ok(run, "off")["consent"], false);
  EXPECT_EQ(ok(run, "off")["activity"].size(), 2u);
}

TEST_F(VertexHostTest, ConnectingWithoutCredentialsSendsNothing) {
  peers::CloudFake fake(configured_identity().principal);
  auto run = run_host({host_request("connect", "vertex_connect")}, options(json{{"hosts", fake.host_map_entries()}}));
  EXPECT_EQ(error(run, "connect"), "Inicia sesión una vez con gcloud auth application-default login");
  EXPECT_TRUE(fake.peer().received().empty());
}

TEST_F(VertexHostTest, CompactingSummarisesTheHistoryOnItsChannelAndRecordsAFailure) {
  peers::CloudFake fake(configured_identity().principal);
  write(home_.path() / "adc.json",
        R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  Data data = default_data(configured_identity());
  data.consent = true;
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Informe";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (int i = 0; i < 4; ++i) {
    chat.messages.emplace_back(json{{"content", "mensaje " + std::to_string(i)}, {"role", i % 2 ? "assistant" : "user"}});
  }
  data.conversations.push_back(chat);
  write(store_file(), store_to_json_text(data).value());

  const std::string summary(120, 's');
  json event = peers::text_event({summary}, "STOP");
  event["usageMetadata"] = {{"totalTokenCount", 9}};
  fake.peer().enqueue("generate", peers::sse_stream({peers::sse_event(event)}));
  fake.peer().enqueue("count", peers::ScriptedAnswer::json(200, R"({"totalTokens":64})"));
  const json seams{{"hosts", fake.host_map_entries()}};
  auto run = run_host({host_request("compact", "vertex_compact", {{"id", "c1"}, {"onEvent", {{"$channel", "progress"}}}})},
                      options(seams));
  ASSERT_EQ(run.exit_code, 0);
  const json result = ok(run, "compact");
  EXPECT_EQ(result["status"], "COMPLETED");
  EXPECT_EQ(result["covered"], 4);
  EXPECT_EQ(result["originals_preserved"], true);
  EXPECT_EQ(run.channel("progress"), (std::vector<json>{json{{"stage", "Creando resumen y checkpoint"}}}));
  json stored = json::parse(read(store_file()));
  EXPECT_EQ(stored["conversations"][0]["summary"], summary);
  EXPECT_EQ(stored["conversations"][0]["compacted"], 4);
  EXPECT_EQ(stored["conversations"][0]["context_tokens"], 64);
  EXPECT_EQ(stored["conversations"][0]["messages"].size(), 4u);
  EXPECT_EQ(stored["activity"].back()["status"], "COMPLETE");

  // A summary too short to keep: recorded as failed, the first summary stays.
  fake.peer().enqueue("generate", peers::sse_stream({peers::sse_event(peers::text_event({"corto"}, "STOP"))}));
  run = run_host({host_request("compact", "vertex_compact", {{"id", "c1"}, {"onEvent", {{"$channel", "progress"}}}}),
                  host_request("again", "vertex_compact", {{"id", "nadie"}, {"onEvent", {{"$channel", "none"}}}})},
                 options(seams));
  EXPECT_EQ(error(run, "compact"), "Resumen no válido; historial original preservado");
  EXPECT_EQ(error(run, "again"), "Conversación inexistente");
  EXPECT_TRUE(run.channel("none").empty());
  stored = json::parse(read(store_file()));
  EXPECT_EQ(stored["conversations"][0]["summary"], summary);
  EXPECT_EQ(stored["activity"].back()["status"], "FAILED");
}

// A text the store would keep as the user typed it (a new chat's id, a name, a project, a fork's
// request) that looks like a credential is refused with the message refusal's text, and nothing
// is stored.
TEST_F(VertexHostTest, CredentialsAreNeverKeptInNamesProjectsOrIds) {
  auto run = run_host({manage("new", "new", "c1")}, options());
  ok(run, "new");
  const std::string stored = read(store_file());
  const struct {
    const char* action;
    const char* id;
    const char* value;
  } cases[] = {
      {"rename", "c1", "password=hunter2"},
      {"rename", "c1", "Mi clave sk-proj-abc123"},
      {"project", "c1", "API_KEY=abc"},
      {"project", "c1", "-----BEGIN PRIVATE KEY-----"},
      {"new", "ghp_0123456789", ""},
      {"fork", "c1", R"({"new_id":"sk-ant-api03","index":0})"},
  };
  std::vector<json> requests;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    requests.push_back(manage(std::to_string(i), cases[i].action, cases[i].id, cases[i].value));
  }
  requests.push_back(host_request("after", "vertex_snapshot"));
  run = run_host(requests, options());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(error(run, std::to_string(i)), "No envíes credenciales en el chat.") << cases[i].action << " " << cases[i].value;
  }
  EXPECT_EQ(read(store_file()), stored);
  const json after = ok(run, "after");
  ASSERT_EQ(after["conversations"].size(), 1u);
  EXPECT_EQ(after["conversations"][0]["name"], "Nueva conversación");
}

TEST_F(VertexHostTest, TheMemoryMapIsViewedAndRefreshedFromTheStoredChats) {
  peers::CloudFake fake(configured_identity().principal);
  Data data = default_data(configured_identity());
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Viajes";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  chat.messages.emplace_back(json{{"content", "Viajo a Roma en mayo"}, {"role", "user"}, {"time", 7}});
  data.conversations.push_back(chat);
  write(store_file(), store_to_json_text(data).value());
  const json seams{{"hosts", fake.host_map_entries()}};

  // Without credentials: the refresh's own sentence, nothing written.
  auto run = run_host({host_request("view", "vertex_memory_map", {{"refresh", false}}),
                       host_request("refresh", "vertex_memory_map", {{"refresh", true}})},
                      options(seams));
  EXPECT_EQ(ok(run, "view"), (json{{"chats", 1}, {"exchanges", 1}, {"failed", 0}, {"memories", json::array()},
                                   {"pending", 1}, {"read", 0}, {"tokens", 0}}));
  EXPECT_EQ(error(run, "refresh"), "No pude autenticar con Google para leer tus chats; el mapa guardado sigue igual.");
  EXPECT_FALSE(std::filesystem::exists(store_folder() / "memory-r8.json"));

  write(home_.path() / "adc.json",
        R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  const json answer{{"chats", json::array({json{{"id", "c1"},
                                               {"memories", json::array({json{{"text", "Viaja a Roma en mayo"},
                                                                              {"kind", "fact"},
                                                                              {"confidence", 0.9},
                                                                              {"superseded", false},
                                                                              {"topics", {"viaje", "roma"}}}})}}})}};
  json event = peers::text_event({"Memorias: " + answer.dump()}, "STOP");
  event["usageMetadata"] = {{"totalTokenCount", 33}};
  fake.peer().enqueue("generate", peers::sse_stream({peers::sse_event(event)}));
  run = run_host({host_request("refresh", "vertex_memory_map", {{"refresh", true}})}, options(seams));
  const json view = ok(run, "refresh");
  EXPECT_EQ(view["read"], 1);
  EXPECT_EQ(view["tokens"], 33);
  EXPECT_EQ(view["pending"], 0);
  ASSERT_EQ(view["memories"].size(), 1u);
  EXPECT_EQ(view["memories"][0]["id"], "c1:0");
  EXPECT_EQ(view["memories"][0]["time"], 7);
  const json stored = json::parse(read(store_folder() / "memory-r8.json"));
  EXPECT_EQ(stored["chats"]["c1"]["signature"], "1:7");
  EXPECT_EQ(fake.peer().received("generate").size(), 1u);
}

}  // namespace
}  // namespace kavro::vertex
