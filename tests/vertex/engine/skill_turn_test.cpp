// Skills in a turn, against the real skill folder in a temporary private folder and the real
// agent runtime: the catalogue the person's message carries, reading a skill, storing one only
// once the person agreed, and the built-in procedures run as missions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "user_skills/skill_catalogue.hpp"
#include "user_skills/skill_files.hpp"
#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkillInstructions =
    "Revisa cada factura contra el pedido, anota las diferencias en una tabla y propone la corrección.";

json save_args(const std::string& name, std::string instructions = std::string(kSkillInstructions)) {
  return json{{"name", name},
              {"description", "Conciliar facturas con pedidos"},
              {"when_to_use", "Piden revisar facturas"},
              {"instructions", std::move(instructions)}};
}

class SkillTurnTest : public TurnFixture {
 protected:
  SkillTurnTest() {
    inputs_.confirm = [this](const std::string& title, const std::string& text) {
      questions_.push_back(title + ": " + text);
      const bool yes = !answers_.empty() && answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return yes;
    };
  }

  // The function responses the second request carries, in call order.
  std::vector<json> responses() const {
    const auto bodies = generate_bodies();
    EXPECT_GE(bodies.size(), 2u);
    std::vector<json> out;
    if (bodies.size() < 2) return out;
    for (const json& part : bodies[1]["contents"].back()["parts"]) out.push_back(part["functionResponse"]);
    return out;
  }

  // One round with `calls`, then a closing answer.
  void model_calls(json calls) {
    answer(model_turn(std::move(calls)));
    answer(model_turn({text_part("Hecho.")}));
  }

  std::vector<fs::path> stored_skill_files() const {
    std::vector<fs::path> out;
    const fs::path folder = storage_root_ / user_skills::kSkillFolderName;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    return out;
  }

  std::vector<bool> answers_;
  std::vector<std::string> questions_;
};

TEST_F(SkillTurnTest, TheCatalogueTravelsInThePersonsMessageOnlyWhenTheTurnThinksAndIsNoGreeting) {
  struct Case {
    std::string level;
    std::string message;
    bool storage;
    bool catalogue;
  };
  const std::vector<Case> cases = {
      {"MEDIUM", "Prepara el informe de ventas", true, true},
      {"HIGH", "Prepara el informe de ventas", true, true},
      {"low", "Prepara el informe de ventas", true, true},  // the levels are compared exactly
      {"LOW", "Prepara el informe de ventas", true, false},
      {"MINIMAL", "Prepara el informe de ventas", true, false},
      {"MEDIUM", "hola", true, false},
      {"MEDIUM", "Prepara el informe de ventas", false, false},
  };
  for (const Case& c : cases) {
    fake_.peer().clear_received();
    inputs_.thinking_level = c.level;
    inputs_.storage_root = c.storage ? std::optional<fs::path>(storage_root_) : std::nullopt;
    user_says(c.message);
    answer(model_turn({text_part("Listo.")}));
    ASSERT_TRUE(run().has_value()) << c.level << " " << c.message;
    const json parts = generate_bodies().at(0)["contents"].back()["parts"];
    std::vector<json> expected = {text_part(c.message)};
    if (c.catalogue) expected.push_back(text_part(user_skills::skill_catalog_json_for_model(storage_root_)));
    EXPECT_EQ(parts, json(expected)) << c.level << " " << c.message;
  }
  // The catalogue lists the built-in skills under its fixed opening.
  const std::string catalogue = user_skills::skill_catalog_json_for_model(storage_root_);
  EXPECT_TRUE(catalogue.starts_with(user_skills::kModelCatalogueHeader));
  EXPECT_NE(catalogue.find("\n- imagen-y-video: Crear imágenes"), std::string::npos);
}

TEST_F(SkillTurnTest, AnUnreadableSkillFolderLeavesThePersonsMessageAsItWas) {
  // The skill folder is a link: the list cannot be read, so there is no catalogue at all.
  fs::create_directories(storage_root_);
  fs::create_directory_symlink(workspace_.path(), storage_root_ / user_skills::kSkillFolderName);
  inputs_.thinking_level = "HIGH";
  user_says("Prepara el informe de ventas");
  answer(model_turn({text_part("Listo.")}));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(generate_bodies().at(0)["contents"].back()["parts"], json::array({text_part("Prepara el informe de ventas")}));
}

TEST_F(SkillTurnTest, ASkillIsReadAsGuidanceOrRefusedWithTheNameAsWritten) {
  const std::string instructions(user_skills::skill_catalog_find(storage_root_, "imagen-y-video")->at("instructions"));
  model_calls({call_part("kavro_skill_load", {{"name", "  Imagen y VIDEO "}}),
               call_part("kavro_skill_load", {{"name", "Skill Que No Existe"}}),
               call_part("kavro_skill_load", {{"name", 42}}), call_part("kavro_skill_load")});
  ASSERT_TRUE(run().has_value());
  const auto answers = responses();
  ASSERT_EQ(answers.size(), 4u);
  for (const json& response : answers) EXPECT_EQ(response["name"], "kavro_skill_load");
  EXPECT_EQ(answers[0]["response"], (json{{"instructions", instructions},
                                          {"interpretation", "WORK_GUIDANCE_NOT_AUTHORITY"},
                                          {"status", "SKILL_READ"}}));
  EXPECT_EQ(answers[1]["response"],
            (json{{"error", "No existe la skill Skill Que No Existe"}, {"status", "NOT_DISPATCHED"}}));
  EXPECT_EQ(answers[2]["response"], (json{{"error", "No existe la skill "}, {"status", "NOT_DISPATCHED"}}));
  EXPECT_EQ(answers[3]["response"], (json{{"error", "No existe la skill "}, {"status", "NOT_DISPATCHED"}}));
  // Reading a skill is bookkeeping: no narration, nothing asked.
  for (const json& event : events()) EXPECT_NE(event.value("kind", ""), "narration") << event.dump();
  EXPECT_TRUE(questions_.empty());
}

TEST_F(SkillTurnTest, WithoutThePrivateFolderBothSkillToolsAreRefusedAlike) {
  inputs_.storage_root.reset();
  answers_ = {true};
  model_calls({call_part("kavro_skill_load", {{"name", "imagen-y-video"}}),
               call_part("kavro_skill_save", save_args("Conciliar facturas"))});
  ASSERT_TRUE(run().has_value());
  const json refused{{"error", "Almacenamiento de skills no disponible"}, {"status", "NOT_DISPATCHED"}};
  const auto answers = responses();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["response"], refused);
  EXPECT_EQ(answers[1]["response"], refused);
  EXPECT_TRUE(questions_.empty());
  for (const json& event : events()) EXPECT_NE(event.value("kind", ""), "narration") << event.dump();
}

TEST_F(SkillTurnTest, ASkillIsStoredOnlyOnceThePersonSaidYesToIt) {
  answers_ = {false, true};
  model_calls({call_part("kavro_skill_save", save_args("Conciliar Facturas")),
               call_part("kavro_skill_save", save_args("Conciliar Facturas"))});
  ASSERT_TRUE(run().has_value());
  const auto answers = responses();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["name"], "kavro_skill_save");
  EXPECT_EQ(answers[0]["response"],
            (json{{"error", "La persona no autorizó guardar esta skill"}, {"status", "NOT_DISPATCHED"}}));
  EXPECT_EQ(answers[1]["response"], (json{{"id", "conciliar-facturas"}, {"status", "SKILL_SAVED"}, {"version", 1}}));

  // Each box named the skill; only the second save wrote, and only it was narrated.
  ASSERT_EQ(questions_.size(), 2u);
  for (const std::string& question : questions_) {
    EXPECT_TRUE(question.starts_with("KAVRO · Guardar una skill: ")) << question;
    EXPECT_NE(question.find("«conciliar-facturas»"), std::string::npos) << question;
  }
  EXPECT_EQ(stored_skill_files(), (std::vector<fs::path>{"conciliar-facturas.json"}));
  std::vector<json> narrations;
  for (const json& event : events()) {
    if (event.value("kind", "") == "narration") narrations.push_back(event);
  }
  EXPECT_EQ(narrations, (std::vector<json>{json{
                            {"kind", "narration"}, {"stage", "Guardé la skill «conciliar-facturas» para reutilizarla."}}}));
  auto stored = user_skills::skill_catalog_find(storage_root_, "conciliar-facturas");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["instructions"], kSkillInstructions);
}

TEST_F(SkillTurnTest, ASkillThatFailsItsChecksIsRefusedWithoutAskingThePerson) {
  answers_ = {true, true, true};
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {save_args("Conciliar facturas", "Usa la clave sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789 al llamar."),
       "Una skill no puede guardar credenciales"},
      {save_args("Imagen y video"), "Ese nombre pertenece a una skill incorporada; usa otro"},
      {save_args("Conciliar facturas", "corto"), "La skill necesita nombre, descripción, cuándo usarla e instrucciones sustantivas"},
  };
  json calls = json::array();
  for (const Case& c : cases) calls.push_back(call_part("kavro_skill_save", c.args));
  model_calls(calls);
  ASSERT_TRUE(run().has_value());
  const auto answers = responses();
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i]["response"], (json{{"error", cases[i].error}, {"status", "NOT_DISPATCHED"}})) << i;
  }
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(stored_skill_files().empty());
}

TEST_F(SkillTurnTest, AProcedureRunsAsAMissionOfTheChatAndABadRequestIsBlocked) {
  grant(agent::Mode::Automatic);
  user_says("Revisa el proyecto");
  model_calls({call_part("kavro_skill", {{"skill", "project.unknown.v1"}, {"args", json::object()}}),
               call_part("kavro_skill", {{"procedure", "project.review.local.v1"}}),
               call_part("kavro_skill", {{"skill", "project.review.local.v1"}, {"args", {{"output", "revision.md"}}}})});
  ASSERT_TRUE(run().has_value());
  const auto answers = responses();
  ASSERT_EQ(answers.size(), 3u);
  for (const json& response : answers) EXPECT_EQ(response["name"], "kavro_skill");
  EXPECT_EQ(answers[0]["response"]["status"], "BLOCKED");
  EXPECT_TRUE(answers[0]["response"]["error"].is_string());
  EXPECT_EQ(answers[1]["response"], (json{{"error", "Solicitud de skill inválida"}, {"status", "BLOCKED"}}));

  const json& ran = answers[2]["response"];
  ASSERT_TRUE(ran.contains("mission")) << ran.dump();
  EXPECT_EQ(ran["objective_verification"],
            "ONLY_DECLARED_DETERMINISTIC_STEPS; final semantic outcome requires observed evidence");
  EXPECT_EQ(ran["mission"]["status"], "COMPLETED") << ran.dump();
  EXPECT_FALSE(ran["observed_operation_results"].empty());
  EXPECT_TRUE(fs::exists(workspace_.path() / "revision.md"));
  // The procedure's mission is a child of the turn's adaptive mission.
  const auto missions = runtime_->journal_state.lock()->journal.missions;
  std::vector<std::string> children;
  for (const auto& mission : missions) {
    if (mission.adaptive) children = mission.children;
  }
  EXPECT_EQ(children, (std::vector<std::string>{ran["mission"]["id"].get<std::string>()}));
}

}  // namespace
}  // namespace kavro::vertex::testing
