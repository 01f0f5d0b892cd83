// The agent commands through the real command host: the snapshot, modes behind the native
// confirmation, revocation, stopping, and an unreadable journal left untouched.
#include "host/host_client.hpp"
#include "support/desktop_open_stand_in.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::uint64_t kNow = 1'800'000'000'000;

class AgentHostTest : public ::testing::Test {
 protected:
  HostOptions options(const std::vector<std::string>& answers) const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(60000)};
    host.environment["KAVRO_TEST_SEAMS"] = json{{"dialogs", answers}, {"now_ms", kNow}}.dump();
    return host;
  }
  static json request(const std::string& id, const std::string& cmd, json args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
  }
  fs::path journal() const { return home_.path() / ".kavro" / "private-r8" / "agent-r7.json"; }
  std::string stored() const {
    std::ifstream in(journal(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TempDir home_;
};

TEST_F(AgentHostTest, SnapshotOfANewChatHasExactlyItsKeys) {
  HostSession host(options({}));
  auto answer = host.call(request("s", "agent_snapshot", {{"id", "chat-1"}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"], json::parse(R"({"events":[],"expires":null,"missions":[],"mode":"Ask",)"
                                      R"("operations":[],"root":null})"));
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(AgentHostTest, FreerModesNeedThePageAndThePersonAndNeverSurviveARestart) {
  {
    HostSession host(options({"no", "yes"}));
    // Not confirmed in the page: nothing asked, nothing changed.
    auto unconfirmed = host.call(request("m0", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", false}}));
    EXPECT_EQ(unconfirmed.value("error", ""), "Confirma el alcance dentro del chat");
    // The person says no to the native question.
    auto refused = host.call(request("m1", "agent_mode", {{"id", "chat-1"}, {"mode", "FullControl"}, {"confirmed", true}}));
    EXPECT_EQ(refused.value("error", ""), "Confirma el alcance dentro del chat");
    EXPECT_FALSE(fs::exists(journal()));
    auto granted = host.call(request("m2", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}}));
    ASSERT_TRUE(granted.contains("ok")) << granted.dump();
    EXPECT_EQ(granted["ok"]["mode"], "Automatic");
    ASSERT_EQ(granted["ok"]["events"].size(), 1u);
    EXPECT_EQ(granted["ok"]["events"][0]["execution_status"], "MODE_SELECTED");
    EXPECT_EQ(granted["ok"]["events"][0]["timestamp"], kNow);
    // Ask needs no question.
    auto ask = host.call(request("m3", "agent_mode", {{"id", "chat-2"}, {"mode", "Ask"}, {"confirmed", false}}));
    EXPECT_EQ(ask["ok"]["mode"], "Ask");
    EXPECT_EQ(host.finish(), 0);
  }
  EXPECT_NE(stored().find(R"("mode_preferences":{"chat-1":"Automatic","chat-2":"Ask"})"), std::string::npos);

  // After a restart the chat shows its stored preference, but nothing was granted anew; revoking
  // returns it to Ask.
  HostSession host(options({}));
  auto after = host.call(request("s", "agent_snapshot", {{"id", "chat-1"}}));
  EXPECT_EQ(after["ok"]["root"], nullptr);
  EXPECT_EQ(after["ok"]["expires"], nullptr);
  auto revoked = host.call(request("r", "agent_revoke", {{"id", "chat-1"}}));
  ASSERT_TRUE(revoked.contains("ok")) << revoked.dump();
  EXPECT_EQ(revoked["ok"]["mode"], "Ask");
  EXPECT_EQ(revoked["ok"]["events"].back()["execution_status"], "REVOKED");
  EXPECT_TRUE(host.call(request("x", "agent_stop", {{"id", nullptr}})).contains("ok"));
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(AgentHostTest, ARestartExpiresADispatchedOperationUntilTheNextSave) {
  const std::string stored_journal =
      R"({"default_mode":"Ask","mode_preferences":{},"operations":[{"id":"op-1-0","conversation":"chat-1",)"
      R"("proposal":{"capability":"write_file","path":"a.txt","text":"x","query":""},"status":"DISPATCHED",)"
      R"("requested":1,"expires":600001,"root":"/w","grant_generation":1,"before_hash":null,"diff":"",)"
      R"("result":null,"duration_ms":0,"checkpoint":null,"after_hash":null}],"events":[],"missions":[]})";
  fs::create_directories(journal().parent_path());
  std::ofstream(journal(), std::ios::binary) << stored_journal;
  HostSession host(options({}));
  auto snapshot = host.call(request("s", "agent_snapshot", {{"id", "chat-1"}}));
  ASSERT_EQ(snapshot["ok"]["operations"].size(), 1u) << snapshot.dump();
  EXPECT_EQ(snapshot["ok"]["operations"][0]["status"], "EXPIRED");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(stored(), stored_journal);
}

TEST_F(AgentHostTest, AnUnreadableJournalBlocksEveryAgentCommandAndStaysAsItWas) {
  fs::create_directories(journal().parent_path());
  std::ofstream(journal(), std::ios::binary) << "garbage";
  HostSession host(options({"yes"}));
  for (const auto& call : {request("s", "agent_snapshot", {{"id", "chat-1"}}),
                           request("r", "agent_revoke", {{"id", "chat-1"}}),
                           request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}})}) {
    auto answer = host.call(call);
    EXPECT_EQ(answer.value("error", ""), "Registro R7 ilegible; original preservado") << answer.dump();
  }
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(stored(), "garbage");
}

TEST_F(AgentHostTest, RunReportsItsTwoStagesInOrderAndDecisionsSettleTheOperation) {
  HostSession host(options({}));
  json channel{{"$channel", "progress"}};
  auto analysed = host.call(request(
      "a", "agent_run",
      {{"id", "chat-1"}, {"proposal", {{"capability", "analyze_text"}, {"path", ""}, {"text", "uno dos"}, {"query", ""}}},
       {"onEvent", channel}}));
  ASSERT_TRUE(analysed.contains("ok")) << analysed.dump();
  EXPECT_EQ(analysed["ok"]["status"], "COMPLETED");
  EXPECT_EQ(analysed["ok"]["result"]["words"], 2);

  // A page read waits for the person in Ask mode; a denial settles it once.
  auto read = host.call(request(
      "w", "agent_run",
      {{"id", "chat-1"},
       {"proposal", {{"capability", "web_read"}, {"path", ""}, {"text", ""}, {"query", "https://example.org/"}}},
       {"onEvent", channel}}));
  ASSERT_EQ(read["ok"]["status"], "PENDING") << read.dump();
  const std::string id = read["ok"]["id"];
  auto denied = host.call(request("d", "agent_decide", {{"id", "chat-1"}, {"operation", id}, {"decision", "deny"}}));
  EXPECT_EQ(denied["ok"]["status"], "DENIED");
  auto again = host.call(request("d2", "agent_decide", {{"id", "chat-1"}, {"operation", id}, {"decision", "approve"}}));
  EXPECT_EQ(again.value("error", ""), "Esta autorización ya no está pendiente; no se repetirá");
  auto write = host.call(request(
      "f", "agent_run",
      {{"id", "chat-1"}, {"proposal", {{"capability", "write_file"}, {"path", "a.txt"}, {"text", "x"}, {"query", ""}}},
       {"onEvent", channel}}));
  EXPECT_EQ(write.value("error", ""), "Selecciona una carpeta autorizada en este chat");
  EXPECT_EQ(host.finish(), 0);

  std::vector<std::string> stages;
  for (const auto& line : host.lines()) {
    if (line.value("channel", "") == "progress") stages.push_back(line["message"]["stage"]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"Evaluando permisos", "Resultado registrado", "Evaluando permisos",
                                              "Resultado registrado", "Evaluando permisos", "Resultado registrado"}));
}

// The first message names what is evaluated; the second says only that the outcome is
// recorded, whether the submission succeeded or was refused.
TEST_F(AgentHostTest, RunProgressNamesTheCapabilityOnlyBeforeTheSubmission) {
  HostSession host(options({}));
  const struct {
    std::string id;
    json proposal;
    bool accepted;
  } runs[] = {
      {"analyse", {{"capability", "analyze_text"}, {"path", ""}, {"text", "uno dos"}, {"query", ""}}, true},
      {"write", {{"capability", "write_file"}, {"path", "a.txt"}, {"text", "x"}, {"query", ""}}, false},
  };
  for (const auto& run : runs) {
    const json channel{{"$channel", run.id}};
    auto answer =
        host.call(request(run.id, "agent_run", {{"id", "chat-1"}, {"proposal", run.proposal}, {"onEvent", channel}}));
    EXPECT_EQ(answer.contains("ok"), run.accepted) << answer.dump();
  }
  EXPECT_EQ(host.finish(), 0);
  for (const auto& run : runs) {
    json messages = json::array();
    for (const auto& line : host.lines()) {
      if (line.value("channel", "") == run.id) messages.push_back(line["message"]);
    }
    EXPECT_EQ(messages, json::array({{{"capability", run.proposal["capability"]}, {"stage", "Evaluando permisos"}},
                                     {{"stage", "Resultado registrado"}}}))
        << run.id;
  }
}

TEST_F(AgentHostTest, PlansAreCheckedWholeAndACancelIsFinal) {
  auto stage = [](const std::string& id, std::vector<std::string> dependencies) {
    return json{{"id", id},
                {"dependencies", dependencies},
                {"proposal", {{"capability", "analyze_text"}, {"path", ""}, {"text", "x"}, {"query", ""}}},
                {"operation", nullptr},
                {"status", "CREATED"}};
  };
  auto create = [&](const std::string& id, json steps) {
    return request(id, "mission_create", {{"id", "chat-1"}, {"objective", "Resumir"}, {"steps", std::move(steps)}});
  };
  json too_many = json::array();
  for (int i = 0; i < 65; ++i) too_many.push_back(stage("s" + std::to_string(i), {}));
  HostSession host(options({}));
  const std::vector<std::pair<json, std::string>> refused = {
      {json::array(), "Plan vacío o superior a 64 etapas"},
      {too_many, "Plan vacío o superior a 64 etapas"},
      {json::array({stage("a", {}), stage("a", {})}), "Etapas inválidas o estado suministrado por candidato"},
      {json::array({stage("a", {"b"}), stage("b", {"a"})}),
       "Dependencia inexistente o ciclo; no se despachó ninguna operación"},
      {json::array({stage("a", {"zzz"})}), "Dependencia inexistente o ciclo; no se despachó ninguna operación"},
  };
  int n = 0;
  for (const auto& [steps, error] : refused) {
    auto answer = host.call(create("r" + std::to_string(n++), steps));
    EXPECT_EQ(answer.value("error", ""), error) << steps.dump().substr(0, 80);
  }
  auto created = host.call(create("c", json::array({stage("a", {}), stage("b", {"a"})})));
  ASSERT_EQ(created["ok"]["status"], "READY") << created.dump();
  const std::string mission = created["ok"]["id"];
  auto cancelled = host.call(request("x", "mission_cancel", {{"id", "chat-1"}, {"mission", mission}}));
  EXPECT_EQ(cancelled["ok"]["status"], "CANCELLED");
  auto again = host.call(request("y", "mission_cancel", {{"id", "chat-1"}, {"mission", mission}}));
  EXPECT_EQ(again["ok"]["status"], "CANCELLED");
  auto other = host.call(request("z", "mission_cancel", {{"id", "chat-2"}, {"mission", mission}}));
  EXPECT_EQ(other.value("error", ""), "Misión inexistente");
  auto run = host.call(request("run", "mission_run", {{"id", "chat-1"}, {"mission", mission}}));
  EXPECT_EQ(run.value("error", ""), "Misión terminal; no se repetirá");

  // Three stages; the second runs only when the first counted five words, so it and the third
  // (which depends on it) are skipped, and the mission completes.
  json plan = json::array({stage("a", {}), stage("b", {"a"}), stage("c", {"b"})});
  plan[0]["proposal"]["text"] = "uno dos";
  auto made = host.call(request(
      "p", "mission_create",
      {{"id", "chat-1"},
       {"objective", "Contar"},
       {"steps", plan},
       {"controls", json::array({{{"step", "b"},
                                  {"condition", {{"source", "a"}, {"pointer", "/words"}, {"equals", 5}, {"negate", false}}},
                                  {"bindings", json::array()},
                                  {"retry", nullptr}}})}}));
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  auto ran = host.call(request("q", "mission_run", {{"id", "chat-1"}, {"mission", made["ok"]["id"]}}));
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  EXPECT_EQ(ran["ok"]["status"], "COMPLETED");
  std::vector<std::string> statuses;
  for (const auto& step : ran["ok"]["steps"]) statuses.push_back(step["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"COMPLETED", "SKIPPED", "SKIPPED"}));
  EXPECT_EQ(ran["ok"]["control_events"][0]["reason"], "CONDITION_FALSE");
  EXPECT_EQ(ran["ok"]["control_events"][1]["reason"], "DEPENDENCY_SKIPPED");
  EXPECT_EQ(host.finish(), 0);
}

// A stage reads an earlier stage's result into its proposal; a number bound to a path stops the
// mission with the binding's text; a stop of the chat does not cancel the next run.
TEST_F(AgentHostTest, MissionRunsBindEarlierResultsAndAnEarlierStopDoesNotCancelThem) {
  auto stage = [](const std::string& id, std::vector<std::string> dependencies, const std::string& text) {
    return json{{"id", id},
                {"dependencies", dependencies},
                {"proposal", {{"capability", "analyze_text"}, {"path", ""}, {"text", text}, {"query", ""}}},
                {"operation", nullptr},
                {"status", "CREATED"}};
  };
  auto bind = [](const std::string& step, const std::string& field, const std::string& pointer) {
    return json{{"step", step},
                {"condition", nullptr},
                {"bindings", json::array({{{"field", field}, {"source", "a"}, {"pointer", pointer},
                                           {"prefix", "de "}, {"suffix", ""}}})},
                {"retry", nullptr}};
  };
  HostSession host(options({}));
  auto made = host.call(request("p", "mission_create",
                                {{"id", "chat-1"},
                                 {"objective", "Contar"},
                                 {"steps", json::array({stage("a", {}, "uno dos"), stage("b", {"a"}, "x"),
                                                        stage("c", {"a"}, "x")})},
                                 {"controls", json::array({bind("b", "query", "/sha256"), bind("c", "path", "/words")})}}));
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  auto ran = host.call(request("r", "mission_run", {{"id", "chat-1"}, {"mission", made["ok"]["id"]}}));
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  EXPECT_EQ(ran["ok"]["status"], "PARTIAL");
  EXPECT_EQ(ran["ok"]["error"], "La ruta o consulta requiere texto observado");
  EXPECT_EQ(ran["ok"]["steps"][1]["status"], "COMPLETED");
  // A stage that analyses text analyses what its dependencies returned: for "a", nothing ("[]").
  EXPECT_EQ(ran["ok"]["steps"][1]["proposal"]["query"], "de 4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  EXPECT_EQ(ran["ok"]["steps"][2]["status"], "CREATED");

  EXPECT_TRUE(host.call(request("s", "agent_stop", {{"id", "chat-1"}})).contains("ok"));
  auto next = host.call(request("p2", "mission_create",
                                {{"id", "chat-1"}, {"objective", "Otra"}, {"steps", json::array({stage("a", {}, "tres")})}}));
  ASSERT_TRUE(next.contains("ok")) << next.dump();
  auto after_stop = host.call(request("r2", "mission_run", {{"id", "chat-1"}, {"mission", next["ok"]["id"]}}));
  EXPECT_EQ(after_stop["ok"]["status"], "COMPLETED") << after_stop.dump();
  EXPECT_EQ(host.finish(), 0);
}

// The output of an approved write goes to the desktop's "open" (a stand-in xdg-open first on PATH
// that records its arguments) only while it is the file the operation wrote, with an allowed
// lower-case extension; a failing or missing opener is reported.
TEST_F(AgentHostTest, AnOpenedOutputIsTheUnchangedFileTheOperationWrote) {
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  testing::DesktopOpenStandIn opener;
  HostOptions host_options{home_.path(), {}, std::chrono::milliseconds(60000)};
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", json::array()}, {"now_ms", kNow}}.dump();
  host_options.environment["PATH"] = opener.path_variable();
  HostSession host(host_options);
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  auto write = [&](const std::string& id, const std::string& path, const std::string& capability = "write_file") {
    auto proposed = host.call(request(
        id, "agent_run",
        {{"id", "chat-1"},
         {"proposal", {{"capability", capability}, {"path", path}, {"text", "hola\n"}, {"query", ""}}},
         {"onEvent", {{"$channel", id}}}}));
    if (proposed["ok"]["status"] == "PENDING") {
      host.call(request(id + "d", "agent_decide", {{"id", "chat-1"}, {"operation", proposed["ok"]["id"]}, {"decision", "approve"}}));
    }
    return proposed["ok"]["id"].get<std::string>();
  };
  auto open = [&](const std::string& operation) {
    return host.call(request("o", "agent_open_artifact", {{"id", "chat-1"}, {"operation", operation}}));
  };
  const std::string notes = write("w1", "notas.md");
  const std::string shouting = write("w2", "GRITO.TXT");
  const std::string listing = write("w3", "", "list_files");

  EXPECT_EQ(open(notes), json({{"id", "o"}, {"ok", nullptr}}));
  const std::string handed = "1|" + (folder / "notas.md").string();  // one argument, the absolute path
  EXPECT_EQ(opener.calls(), std::vector<std::string>{handed});

  const std::vector<std::pair<std::string, std::string>> refused = {
      {shouting, "Formato de apertura no permitido"},
      {listing, "Artefacto fuera del alcance"},
      {"op-none", "Artefacto no disponible"},
  };
  for (const auto& [operation, error] : refused) EXPECT_EQ(open(operation).value("error", ""), error) << operation;
  opener.exit_with(3);
  EXPECT_EQ(open(notes).value("error", ""), "No hay aplicación compatible para abrir el archivo");
  opener.remove();
  EXPECT_EQ(open(notes).value("error", ""), "No hay aplicación compatible para abrir el archivo");
  std::ofstream(folder / "notas.md", std::ios::app) << "editado\n";
  EXPECT_EQ(open(notes).value("error", ""), "Artefacto cambió; no se abrirá");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(opener.calls(), (std::vector<std::string>{handed, handed}));  // then the opener that failed
}

// Every text a plan or an operation would keep in the journal is screened for credentials by
// both secret detectors before anything is stored, each with the refusal of its own field.
TEST_F(AgentHostTest, CredentialsInAPlanOrAnOperationAreRefusedBeforeAnythingIsStored) {
  const json stage_a = {{"id", "a"},
                        {"dependencies", json::array()},
                        {"proposal", {{"capability", "analyze_text"}, {"path", ""}, {"text", "uno dos"}, {"query", ""}}},
                        {"operation", nullptr},
                        {"status", "CREATED"}};
  json stage_b = stage_a;
  stage_b["id"] = "b";
  stage_b["dependencies"] = json::array({"a"});
  const json plan = json::array({stage_a, stage_b});
  auto create = [&](std::string objective, json steps, json controls) {
    return json{{"id", "chat-1"}, {"objective", std::move(objective)}, {"steps", std::move(steps)}, {"controls", std::move(controls)}};
  };
  auto with_proposal = [&](const char* field, const char* value) {
    json steps = plan;
    steps[1]["proposal"][field] = value;
    return steps;
  };
  auto binding = [](const char* prefix) {
    return json::array({{{"step", "b"},
                         {"condition", nullptr},
                         {"bindings", json::array({{{"field", "text"}, {"source", "a"}, {"pointer", "/words"},
                                                    {"prefix", prefix}, {"suffix", ""}}})},
                         {"retry", nullptr}}});
  };
  const std::string sensitive = "Contenido sensible rechazado antes de persistir";
  const struct {
    const char* what;
    const char* cmd;
    json args;
    std::string error;
  } cases[] = {
      {"an objective with an Anthropic key", "mission_create", create("Desplegar con sk-ant-api03-AbCd", plan, nullptr),
       "Objetivo inválido"},
      {"an objective with a password", "mission_create", create("Entrar con PASSWORD=hunter2", plan, nullptr),
       "Objetivo inválido"},
      {"a stage's text", "mission_create", create("Resumir", with_proposal("text", "ghp_0123456789"), nullptr), sensitive},
      {"a stage's query", "mission_create",
       create("Resumir", with_proposal("query", "Authorization: Bearer abc"), nullptr), sensitive},
      {"a binding's prefix", "mission_create", create("Resumir", plan, binding("api_key=abc")),
       "Contenido sensible en controles"},
      {"an operation's text", "agent_run",
       {{"id", "chat-1"},
        {"proposal", {{"capability", "analyze_text"}, {"path", ""}, {"text", "-----BEGIN PRIVATE KEY-----"}, {"query", ""}}},
        {"onEvent", {{"$channel", "progress"}}}},
       sensitive},
      {"an operation's path", "agent_run",
       {{"id", "chat-1"},
        {"proposal", {{"capability", "read_file"}, {"path", "sk-ant-api03/notes.txt"}, {"text", ""}, {"query", ""}}},
        {"onEvent", {{"$channel", "progress"}}}},
       sensitive},
  };
  HostSession host(options({}));
  int n = 0;
  for (const auto& c : cases) {
    auto answer = host.call(request("r" + std::to_string(n++), c.cmd, c.args));
    EXPECT_EQ(answer.value("error", ""), c.error) << c.what << ": " << answer.dump();
  }
  EXPECT_EQ(host.finish(), 0);
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(AgentHostTest, AGrantedFolderSearchesAtOnceWritesAfterApprovalAndUndoesOnce) {
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  const std::string original = "antes\r\n\xC3\xB1\n";
  std::ofstream(folder / "a.txt", std::ios::binary) << original;
  HostOptions host_options{home_.path(), {}, std::chrono::milliseconds(60000)};
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", json::array()}, {"now_ms", kNow}}.dump();
  std::string write_id;
  {
    HostSession host(host_options);
    EXPECT_EQ(host.call(request("s0", "agent_scope", {{"id", std::string(81, 'c')}})).value("error", ""), "Chat inválido");
    ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
    auto scoped = host.call(request("s", "agent_scope", {{"id", "chat-1"}}));
    ASSERT_TRUE(scoped.contains("ok")) << scoped.dump();
    EXPECT_EQ(scoped["ok"]["root"], folder.string());
    EXPECT_EQ(scoped["ok"]["mode"], "Ask");
    EXPECT_EQ(host.call(request("s2", "agent_scope", {{"id", "chat-1"}})).value("error", ""), "Selección cancelada");

    auto proposal = [](std::string capability, std::string path, std::string text, std::string query) {
      return json{{"capability", capability}, {"path", path}, {"text", text}, {"query", query}};
    };
    auto search = host.call(request("q", "agent_run",
                                    {{"id", "chat-1"}, {"proposal", proposal("search", "", "", "antes")},
                                     {"onEvent", {{"$channel", "q"}}}}));
    EXPECT_EQ(search["ok"]["status"], "COMPLETED") << search.dump();
    auto write = host.call(request("w", "agent_run",
                                   {{"id", "chat-1"}, {"proposal", proposal("write_file", "a.txt", "después\n", "")},
                                    {"onEvent", {{"$channel", "w"}}}}));
    ASSERT_EQ(write["ok"]["status"], "PENDING") << write.dump();
    write_id = write["ok"]["id"];
    auto approved = host.call(request("d", "agent_decide", {{"id", "chat-1"}, {"operation", write_id}, {"decision", "approve"}}));
    ASSERT_EQ(approved["ok"]["status"], "COMPLETED") << approved.dump();
    EXPECT_TRUE(fs::exists(home_.path() / ".kavro/private-r8/checkpoints-r7" / (write_id + ".json")));
    std::string stored_text = stored();
    EXPECT_TRUE(stored_text.starts_with(R"({"default_mode":"Ask","mode_preferences":{"chat-1":"Ask"},"operations":[)"))
        << stored_text.substr(0, 120);
    EXPECT_EQ(stored_text.find('\n'), std::string::npos);
    EXPECT_NE(stored_text.find(R"("execution_status":"DISPATCHED")"), std::string::npos);

    auto undone = host.call(request("u", "agent_undo", {{"id", "chat-1"}, {"operation", write_id}}));
    ASSERT_EQ(undone["ok"]["status"], "REVERTED") << undone.dump();
    std::ifstream in(folder / "a.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), original);
    EXPECT_EQ(host.call(request("u2", "agent_undo", {{"id", "chat-1"}, {"operation", write_id}})).value("error", ""),
              "Sin checkpoint reversible");
    EXPECT_EQ(host.finish(), 0);
  }
  // After a restart nothing is granted: the chat must pick its folder again.
  HostSession host(options({}));
  auto after = host.call(request("s", "agent_snapshot", {{"id", "chat-1"}}));
  EXPECT_EQ(after["ok"]["root"], nullptr);
  EXPECT_EQ(host.call(request("u", "agent_undo", {{"id", "chat-1"}, {"operation", write_id}})).value("error", ""),
            "Selecciona otra vez la carpeta antes de deshacer");
  EXPECT_EQ(host.finish(), 0);
}

// The authorised folder is deleted while a write waits: the snapshot says the folder is missing,
// the allowed write fails saying so, and once the folder is back the snapshot says it is there.
TEST_F(AgentHostTest, AFolderDeletedUnderAWaitingWriteIsToldAsMissing) {
  TempDir work;
  const fs::path folder = fs::canonical(work.path()) / "proyecto";
  fs::create_directories(folder);
  HostOptions host_options{home_.path(), {}, std::chrono::milliseconds(60000)};
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", json::array()}, {"now_ms", kNow}}.dump();
  HostSession host(host_options);
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  auto scoped = host.call(request("s", "agent_scope", {{"id", "chat-1"}}));
  ASSERT_TRUE(scoped.contains("ok")) << scoped.dump();
  EXPECT_EQ(scoped["ok"]["root_missing"], false);
  auto write = host.call(request("w", "agent_run",
                                 {{"id", "chat-1"},
                                  {"proposal", {{"capability", "write_file"}, {"path", "notas.md"}, {"text", "x"}, {"query", ""}}},
                                  {"onEvent", {{"$channel", "w"}}}}));
  ASSERT_EQ(write["ok"]["status"], "PENDING") << write.dump();

  fs::remove_all(folder);
  auto gone = host.call(request("g", "agent_snapshot", {{"id", "chat-1"}}));
  EXPECT_EQ(gone["ok"]["root"], folder.string());
  EXPECT_EQ(gone["ok"]["root_missing"], true);
  auto approved = host.call(request("d", "agent_decide", {{"id", "chat-1"}, {"operation", write["ok"]["id"]}, {"decision", "approve"}}));
  EXPECT_EQ(approved["ok"]["status"], "FAILED") << approved.dump();
  EXPECT_EQ(approved["ok"]["result"]["error"], "La carpeta padre debe existir") << approved.dump();

  fs::create_directories(folder);
  EXPECT_EQ(host.call(request("b", "agent_snapshot", {{"id", "chat-1"}}))["ok"]["root_missing"], false);
  EXPECT_FALSE(fs::exists(folder / "notas.md"));
  EXPECT_EQ(host.finish(), 0);
}

// A plan of two writes waits for the person on its first, and a single write waits too; another
// chat's page read waits as well. "Detener" in the first chat withdraws both of its writes,
// recorded as such, and cancels the plan: afterwards no decision and no run of the plan writes
// anything in the folder, while the other chat's read still waits for its answer.
TEST_F(AgentHostTest, AStopWithdrawsTheWaitingWritesAndNothingLaterWritesThem) {
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  HostOptions host_options{home_.path(), {}, std::chrono::milliseconds(60000)};
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", json::array()}, {"now_ms", kNow}}.dump();
  HostSession host(host_options);
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  auto write = [](const std::string& path) {
    return json{{"capability", "write_file"}, {"path", path}, {"text", path + "\n"}, {"query", ""}};
  };
  auto stage = [&](const std::string& id, const std::string& path) {
    return json{{"id", id}, {"dependencies", json::array()}, {"proposal", write(path)}, {"operation", nullptr}, {"status", "CREATED"}};
  };
  auto made = host.call(request("p", "mission_create",
                                {{"id", "chat-1"}, {"objective", "Escribir las notas"},
                                 {"steps", json::array({stage("uno", "uno.txt"), stage("dos", "dos.txt")})}}));
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const std::string mission = made["ok"]["id"];
  auto waiting = host.call(request("r", "mission_run", {{"id", "chat-1"}, {"mission", mission}}));
  ASSERT_EQ(waiting["ok"]["status"], "WAITING_APPROVAL") << waiting.dump();
  auto single = host.call(request("w", "agent_run", {{"id", "chat-1"}, {"proposal", write("tres.txt")}, {"onEvent", {{"$channel", "w"}}}}));
  ASSERT_EQ(single["ok"]["status"], "PENDING") << single.dump();
  auto read = host.call(request("o", "agent_run",
                                {{"id", "chat-2"},
                                 {"proposal", {{"capability", "web_read"}, {"path", ""}, {"text", ""}, {"query", "https://example.org/"}}},
                                 {"onEvent", {{"$channel", "o"}}}}));
  ASSERT_EQ(read["ok"]["status"], "PENDING") << read.dump();
  auto before = host.call(request("b", "agent_snapshot", {{"id", "chat-1"}}));
  std::vector<std::string> writes;
  for (const auto& operation : before["ok"]["operations"]) {
    if (operation["status"] == "PENDING") writes.push_back(operation["id"]);
  }
  ASSERT_EQ(writes.size(), 2u) << before.dump();

  EXPECT_EQ(host.call(request("x", "agent_stop", {{"id", "chat-1"}})), json({{"id", "x"}, {"ok", nullptr}}));
  auto after = host.call(request("a", "agent_snapshot", {{"id", "chat-1"}}));
  std::vector<std::pair<std::string, std::string>> statuses;
  for (const auto& operation : after["ok"]["operations"]) statuses.emplace_back(operation["id"], operation["status"]);
  EXPECT_EQ(statuses, (std::vector<std::pair<std::string, std::string>>{{writes[0], "REVOKED"}, {writes[1], "REVOKED"}}));
  EXPECT_EQ(after["ok"]["missions"][0]["status"], "CANCELLED");
  // The journal tells each write withdrawn, then the plan cancelled.
  std::vector<std::string> told;
  for (const auto& event : after["ok"]["events"]) told.push_back(event["execution_status"]);
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(told.end() - 3, told.end()), (std::vector<std::string>{"REVOKED", "REVOKED", "CANCELLED"}));
  EXPECT_NE(stored().find(R"("status":"REVOKED")"), std::string::npos);

  // Whatever is pressed afterwards: each decision is refused, and the plan does not run again.
  int n = 0;
  for (const std::string& operation : writes) {
    for (const char* decision : {"approve", "approve_always", "approve_task", "deny"}) {
      auto decided = host.call(request("d" + std::to_string(n++), "agent_decide", {{"id", "chat-1"}, {"operation", operation}, {"decision", decision}}));
      EXPECT_EQ(decided.value("error", ""), "Esta autorización ya no está pendiente; no se repetirá") << operation << " " << decision;
    }
  }
  EXPECT_EQ(host.call(request("again", "mission_run", {{"id", "chat-1"}, {"mission", mission}})).value("error", ""),
            "Misión terminal; no se repetirá");
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(host.call(request("c", "agent_snapshot", {{"id", "chat-2"}}))["ok"]["operations"][0]["status"], "PENDING");
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::app
