// Procedures and the user's skills through the real command host (build/kavro-host), as the
// window drives them: the verification runs its suite against the fake engine client in a chat
// with full control, refusals leave no mission, and stored skills are listed and deleted.
#include "execution/fake_engine.hpp"
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::TempDir;

constexpr std::uint64_t kNow = 1'800'000'000'000;
// Two passing tests, which is where the 2 under "Pruebas ejecutadas" in the report comes from.
// Adding or removing a test here changes that expectation.
constexpr const char* kTests =
    "import unittest\n\nclass T(unittest.TestCase):\n    def test_a(self):\n        pass\n\n    def test_b(self):\n        pass\n";

json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// Two ids are in play: the outer one names the request, the one inside the arguments names the
// chat.
json skill_run(const std::string& id, const std::string& chat, const std::string& skill, json args) {
  return request(id, "agent_skill_run", {{"id", chat}, {"skill", skill}, {"args", std::move(args)}});
}

class SkillHostTest : public ::testing::Test {
 protected:
  SkillHostTest() {
    fs::create_directories(folder_ / "tests");
    kavro::testing::write_file(folder_ / "tests" / "test_a.py", kTests);
    // The empty __init__.py makes "tests" a package, so its modules can be imported by package
    // name.
    kavro::testing::write_file(folder_ / "tests" / "__init__.py", "");
  }
  // Builds the host's settings; `dialogs` holds the answers for the questions the host would put
  // to a person.
  HostOptions options(json dialogs) const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(180'000)};
    // The scope request carries only a chat id, so the folder to authorise is supplied here under
    // "pick".
    host.environment["KAVRO_TEST_SEAMS"] =
        json{{"pick", {folder_.string()}}, {"dialogs", std::move(dialogs)}, {"now_ms", kNow}}.dump();
    host.environment["PATH"] = engine_.path_variable();
    host.environment["KAVRO_R8_SANDBOX_IMAGE"] = kavro::testing::kPinnedImage;
    return host;
  }
  // Creates the chat first, then gives it its folder. A failed ASSERT here leaves only this
  // helper, so the calling test still runs on and may report further failures.
  void open_chat(HostSession& host) {
    ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
    ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  }
  fs::path skills_folder() const { return home_.path() / ".kavro" / "private-r8" / "skills-user"; }

  TempDir home_;
  TempDir work_;
  // Initialised from work_, which must therefore stay declared above it. The canonical form
  // resolves symbolic links, so the host and the checks use the same real path.
  fs::path folder_ = fs::canonical(work_.path());
  kavro::testing::FakeEngine engine_;
};

TEST_F(SkillHostTest, TheVerificationRunsItsThreeStagesWithFullControl) {
  // The single "yes" serves the steps after the chat is opened: the tests below open theirs with
  // an empty list.
  HostSession host(options(json::array({"yes"})));
  open_chat(host);
  const json mode = host.call(request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "FullControl"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  const json catalogue = host.call(request("c", "agent_skill_catalog", json::object()));
  // The digest comes from this same host, so the objective is checked against the text it really
  // holds. Index 1 is the verification.
  const std::string bundle = catalogue["ok"]["skills"][1]["bundle_sha256"];

  // Only the profile is given, so the tests run on the whole folder and the report takes its
  // default name, which is read back below.
  const json ran = host.call(skill_run("v", "chat-1", "project.verify.local.v1", {{"profile", "python_test"}}));
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  const json& mission = ran["ok"];
  EXPECT_EQ(mission["objective"], "Inspección y ejecución real del perfil python_test con informe de evidencia. Skill "
                                  "project.verify.local.v1@1.2.0; SHA256 " + bundle +
                                      ". No es auditoría semántica completa ni certificación.");
  ASSERT_EQ(mission["steps"].size(), 3u);
  EXPECT_EQ(mission["status"], "COMPLETED") << mission.dump();
  for (const auto& step : mission["steps"]) EXPECT_EQ(step["status"], "COMPLETED") << step.dump();
  // Ends the host and checks its exit code before the report is read from disk.
  EXPECT_EQ(host.finish(), 0);

  // The report holds what the run observed, value by value.
  const std::string report = kavro::testing::read_file(folder_ / "verification-report.md");
  // The blank lines are part of the match: the heading must stand as a Markdown block of its own.
  EXPECT_NE(report.find("\n\n## Ejecución observada\n\nEstos resultados corresponden a los perfiles ejecutados;"),
            std::string::npos) << report;
  EXPECT_NE(report.find("\n### Perfil python_test\n\n| Comprobación | Resultado observado |\n| --- | --- |\n"
                        "| Código de salida | 0 |\n| Pruebas ejecutadas | 2 |\n| Entorno | LOCAL_LINUX_CONTAINER |"),
            std::string::npos) << report;
}

TEST_F(SkillHostTest, RefusedRunsAnswerTheirTextsAndLeaveNoMission) {
  HostSession host(options(json::array()));
  // "chat-2" exists but never gets a folder, whereas open_chat gives one to "chat-1". The last
  // case relies on that difference.
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-2"}, {"value", ""}})).contains("ok"));
  open_chat(host);
  const std::string review = "project.review.local.v1";
  const std::string verify = "project.verify.local.v1";
  const std::string report_text = "El informe debe ser una ruta Markdown relativa permitida dentro de la carpeta autorizada";
  // Each pair holds a complete request and the exact error it must get. The request ids differ, so
  // that every answer belongs to one call.
  const std::vector<std::pair<json, std::string>> cases = {
      {skill_run("1", "chat-1", "otra", json::object()), "Skill o conversación inválida"},
      {skill_run("2", "chat/1", review, json::object()), "Skill o conversación inválida"},
      {skill_run("3", "chat-1", review, json::array({""})), "Argumentos de skill inválidos o fuera de límites"},
      {skill_run("4", "chat-1", review, {{"output", "a.md"}, {"mode", "FullControl"}}),
       "La skill sólo admite path y output; no admite campos de autoridad"},
      {skill_run("5", "chat-1", review, {{"output", "./x.md"}}), report_text},
      {skill_run("6", "chat-1", review, {{"output", "../x.md"}}), report_text},
      {skill_run("7", "chat-1", review, {{"output", "x.txt"}}), report_text},
      {skill_run("8", "chat-1", review, {{"output", std::string(510, 'x') + ".md"}}), report_text},
      {skill_run("9", "chat-1", verify, {{"profile", "rust"}}), "Perfil de pruebas no elegible"},
      {skill_run("10", "chat-2", review, json::object()), "Selecciona una carpeta autorizada vigente para esta conversación"},
  };
  for (const auto& [call, text] : cases) {
    const json answer = host.call(call);
    // An answer without "error" reads as an empty string, so a run that is wrongly accepted shows
    // up as a mismatch, with the request and answer printed.
    EXPECT_EQ(answer.value("error", ""), text) << call.dump() << " → " << answer.dump();
  }
  const json snapshot = host.call(request("a", "agent_snapshot", {{"id", "chat-1"}}));
  // Read from the same host after all the refusals; eight of the ten requests were addressed to
  // this chat.
  EXPECT_EQ(snapshot["ok"]["missions"], json::array()) << snapshot.dump();
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(SkillHostTest, StoredSkillsAreListedNewestFirstAndDeleted) {
  fs::create_directories(skills_folder());
  // The files are written before the host starts. The "updated" values 1 and 2 decide the order,
  // and "rota.json" is cut off after its first brace so that it cannot be parsed.
  kavro::testing::write_file(skills_folder() / "antigua.json", json{{"id", "antigua"}, {"updated", 1}}.dump());
  kavro::testing::write_file(skills_folder() / "nueva.json", json{{"id", "nueva"}, {"updated", 2}}.dump());
  kavro::testing::write_file(skills_folder() / "rota.json", "{");
  HostSession host(options(json::array()));
  const json listed = host.call(request("l", "skills_user_list", json::object()));
  // Seven built-in skills plus the two readable files make nine; the broken file neither counts
  // nor turns the answer into an error. Built-in skills hold indexes 0 to 6, so stored ones start
  // at 7.
  ASSERT_EQ(listed["ok"].size(), 9u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["id"], "imagen-y-video");
  EXPECT_EQ(listed["ok"][7]["id"], "nueva");
  EXPECT_EQ(listed["ok"][8]["id"], "antigua");
  // The id is matched after trimming and lowering its case: " Nueva " deletes "nueva". A
  // successful deletion answers null.
  EXPECT_TRUE(host.call(request("d", "skills_user_delete", {{"id", " Nueva "}}))["ok"].is_null());
  // A built-in skill is recognised in this spelling too, and gets its own refusal rather than the
  // general failure below.
  EXPECT_EQ(host.call(request("d2", "skills_user_delete", {{"id", "Corregir Errores"}}))["error"],
            "Las skills incorporadas no se eliminan");
  // Deleting the same id again is an error, not a silent success, because its file is already
  // gone.
  EXPECT_EQ(host.call(request("d3", "skills_user_delete", {{"id", "nueva"}}))["error"], "No se pudo eliminar la skill");
  EXPECT_EQ(host.call(request("l2", "skills_user_list", json::object()))["ok"].size(), 8u);
  EXPECT_EQ(host.finish(), 0);
  EXPECT_FALSE(fs::exists(skills_folder() / "nueva.json"));
  // Being left out of the list does not remove a file: the unreadable one stays on disk.
  EXPECT_TRUE(fs::exists(skills_folder() / "rota.json"));
}

// A skill file is text from outside the program (hand-edited, corrupted): one that nests deeper than
// a reader accepts is left out of the list as any unreadable file is, and the list still answers.
TEST_F(SkillHostTest, SkillFilesNestedTooDeepAreLeftOutOfTheList) {
  // Gives valid JSON of exactly `levels` nested arrays: 2 gives [[]].
  const auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The same for objects, with a number at the centre: 2 gives {"a":{"a":1}}.
  const auto objects = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
  };
  // `extra` is raw JSON text placed after "updated", so it must be empty or begin with a comma.
  const auto skill = [](const std::string& id, std::uint64_t updated, const std::string& extra) {
    return R"({"id":")" + id + R"(","updated":)" + std::to_string(updated) + extra + "}";
  };
  struct Case {
    const char* file;
    std::string text;
    const char* listed_id;  // nullptr: left out; the listed ones stand newest first
  };
  // The skill object itself is one level: with 126 arrays it reaches 127 and is listed, with 127
  // it reaches 128 and is left out. "pasada" has the highest "updated", so if it were accepted it
  // would lead the stored skills. The 300 brackets in "corchetes" stand inside a string and must
  // not count as nesting. A UTF-8 byte order mark neither hides deep nesting nor spoils a good
  // file.
  const std::vector<Case> cases = {
      {"profunda.json", arrays(100'000), nullptr},
      {"objetos.json", objects(100'000), nullptr},
      {"marca.json", "\xEF\xBB\xBF" + arrays(100'000), nullptr},
      {"justa.json", skill("justa", 3, R"(,"x":)" + arrays(126)), "justa"},
      {"pasada.json", skill("pasada", 4, R"(,"x":)" + arrays(127)), nullptr},
      {"corchetes.json", skill("corchetes", 2, R"(,"description":")" + std::string(300, '[') + R"(\"{{")"),
       "corchetes"},
      {"con-marca.json", "\xEF\xBB\xBF" + skill("con-marca", 1, ""), "con-marca"},
  };
  fs::create_directories(skills_folder());
  for (const auto& c : cases) kavro::testing::write_file(skills_folder() / c.file, c.text);

  HostSession host(options(json::array()));
  const json listed = host.call(request("l", "skills_user_list", json::object()));
  // Only the start of the answer is printed on failure, since the list can hold long texts.
  ASSERT_TRUE(listed.contains("ok")) << listed.dump().substr(0, 300);
  std::vector<std::string> expected_ids;
  for (const auto& c : cases) {
    // The expected order is simply the table's order, so rows with an id must stay sorted by
    // falling "updated": 3, 2, 1.
    if (c.listed_id != nullptr) expected_ids.emplace_back(c.listed_id);
  }
  std::vector<std::string> listed_ids;  // after the seven built-in skills
  for (std::size_t i = 7; i < listed["ok"].size(); ++i) listed_ids.push_back(listed["ok"][i].value("id", "?"));
  EXPECT_EQ(listed_ids, expected_ids);
  // Index 8 is "corchetes": seven built-in skills, then "justa" at 7.
  const json& brackets = listed["ok"][8];
  // The escaped quote comes back as a plain one, so the description was parsed as an ordinary
  // string and kept whole.
  EXPECT_EQ(brackets["description"], std::string(300, '[') + "\"{{");
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::skills
