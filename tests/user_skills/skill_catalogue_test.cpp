// The skill catalogue over a real skill folder.
#include "user_skills/skill_catalogue.hpp"

#include <algorithm>
#include <sstream>

#include "records/record_table.hpp"
#include "skill_folder.hpp"
#include "user_skills/user_skill_store.hpp"

namespace kavro::user_skills {
namespace {

using kavro::testing::write_file;
using testing::json;

// The order is part of the expectation: lists are compared with this one element by element, index
// 2 is read as documento-profesional, and its size, 7, is the position where stored skills begin.
const std::vector<std::string> kBuiltinIds = {"imagen-y-video",         "blueprint-de-trabajo", "documento-profesional",
                                              "investigacion-rigurosa", "app-desde-cero",       "corregir-errores",
                                              "conversacion-con-empatia"};

class SkillCatalogueTest : public testing::SkillFolder {
 protected:
  // The list as the command answers it: a JSON value, keys sorted.
  json answered() {
    auto list = skills_user_list(root());
    // The error text is streamed only when the check fails, so error() is not called on a list
    // that is there. ASSERT would need a void function; the empty array lets the caller go on to
    // its own checks.
    EXPECT_TRUE(list.has_value()) << list.error();
    if (!list) return json::array();
    auto value = records::to_json_value_as(*list);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or(json::array());
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    // value() would throw on a record that is no object, so such a record is shown as "?", and an
    // object without an id reads the same.
    for (const auto& record : answered()) out.push_back(record.is_object() ? record.value("id", std::string("?")) : "?");
    return out;
  }
  void store(const std::string& file, const json& value) {
    // The fixture creates only the root, so the first stored file has to bring the skills folder
    // with it.
    std::filesystem::create_directories(folder());
    write_file(folder() / file, value.dump());
  }
};

TEST_F(SkillCatalogueTest, BuiltInsComeFirstThenStoredSkillsNewestFirst) {
  // Nothing is stored and the skills folder does not exist yet: the answer is the seven built-ins,
  // not an error.
  EXPECT_EQ(ids(), kBuiltinIds);
  const json documento = answered()[2];
  EXPECT_EQ(documento["origin"], "INCORPORATED");
  EXPECT_EQ(documento["name"], "documento-profesional");
  EXPECT_NE(documento["instructions"].get<std::string>().find("gráficas ```chart con datos reales."), std::string::npos);

  store("cinco.json", {{"id", "cinco"}, {"updated", 5}});
  store("sin-fecha.json", {{"id", "sin-fecha"}});
  store("nueve.json", {{"id", "nueve"}, {"updated", 9}});
  store("negativa.json", {{"id", "negativa"}, {"updated", -4}});
  store("texto.json", "no es un objeto");  // any JSON value is listed as it is
  // None of the next four may be listed: an extension in capitals, text that does not parse, a
  // pending file and a folder named like a skill. Two carry updated 99, above nueve's 9.
  write_file(folder() / "notas.JSON", json{{"id", "mayusculas"}, {"updated", 99}}.dump());
  write_file(folder() / "roto.json", "{roto");
  write_file(folder() / "guardando.json.pending", json{{"id", "a-medias"}, {"updated", 99}}.dump());
  std::filesystem::create_directories(folder() / "carpeta.json");
  std::vector<std::string> expected = kBuiltinIds;
  expected.push_back("nueve");
  expected.push_back("cinco");
  const auto listed = ids();
  // Seven built-ins, nueve, cinco and three more make 12. The size has to be asserted first,
  // because the comparison and the slice below read expected.size() places into listed.
  ASSERT_EQ(listed.size(), expected.size() + 3) << ::testing::PrintToString(listed);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), listed.begin()));
  // The three that count as 0 follow in any listing order.
  std::vector<std::string> rest(listed.begin() + expected.size(), listed.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"?", "negativa", "sin-fecha"}));
}

// A stored skill is answered exactly as its file holds it, whether or not it has the shape a saved
// skill has: a key more, a float, a null, a value that is no object.
TEST_F(SkillCatalogueTest, StoredSkillsAreAnsweredAsTheirFilesHoldThem) {
  ASSERT_TRUE(user_skill_save(root(), testing::SkillFolder::skill("Plan de Ventas"), clock_).has_value());
  json saved = json::parse(kavro::testing::read_file(folder() / "plan-de-ventas.json"));
  for (const auto& [file, changes] : std::vector<std::pair<std::string, json>>{
           {"con-nota.json", {{"id", "con-nota"}, {"nota", {{"a", 1}}}}},
           {"flotante.json", {{"id", "flotante"}, {"updated", 5.5}}},
           {"sin-huella.json", {{"id", "sin-huella"}, {"sha256", nullptr}}}}) {
    // Each variant starts from a file that a real save wrote; update() replaces or adds only the
    // named top-level keys, so the rest keeps a saved skill's shape.
    json changed = saved;
    changed.update(changes);
    store(file, changed);
  }
  store("texto.json", "no es un objeto");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    // Parsing and dumping again drops the file's layout but keeps values and their types, so 5.5
    // and null must come back as such. Folder order is unspecified, which is why both sides are
    // sorted before they are compared.
    files.push_back(json::parse(kavro::testing::read_file(entry.path())).dump());
  }
  const json list = answered();
  ASSERT_EQ(list.size(), kBuiltinIds.size() + files.size());
  std::vector<std::string> stored;
  for (std::size_t i = kBuiltinIds.size(); i < list.size(); ++i) stored.push_back(list[i].dump());
  std::sort(files.begin(), files.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, files);
}

TEST_F(SkillCatalogueTest, FindNormalisesTheIdAndNamesAMissingOne) {
  auto found = skill_catalog_find(root(), "Corregir Errores");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ((*found)["id"], "corregir-errores");
  ASSERT_TRUE(user_skill_save(root(), testing::SkillFolder::skill("Plan de Ventas"), clock_).has_value());
  EXPECT_EQ((*skill_catalog_find(root(), "plan de ventas"))["version"], 1);
  EXPECT_EQ(skill_catalog_find(root(), "nada").error(), "No existe la skill nada");
  // The lookup uses the normalised id, but the message repeats the text as it was given, so the
  // leading space shows up as a double one.
  EXPECT_EQ(skill_catalog_find(root(), " Nada ").error(), "No existe la skill  Nada ");
}

TEST_F(SkillCatalogueTest, TheModelSeesTheFirstSixtySkills) {
  // With the 7 built-ins these make 62 skills, two more than the model is shown.
  for (int i = 0; i < 55; ++i) {
    store("s" + std::to_string(i) + ".json",
          {{"id", "s" + std::to_string(i)}, {"description", "d"}, {"when_to_use", 7}, {"updated", i}});
  }
  const std::string text = skill_catalog_json_for_model(root());
  ASSERT_TRUE(text.starts_with(kModelCatalogueHeader));
  std::vector<std::string> lines;
  std::istringstream in(text.substr(kModelCatalogueHeader.size()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[0], "- imagen-y-video: Crear imágenes y video que se vean profesionales (úsala para: Piden una foto, "
                      "ilustración, logo, póster, clip o animación)");
  // Stored skills run newest first from index 7, so index 7 + k holds s(54 - k): index 59 is s2,
  // and s1 and s0 are left out. The numeric when_to_use becomes an empty text.
  EXPECT_EQ(lines[7], "- s54: d (úsala para: )");
  EXPECT_EQ(lines[59], "- s2: d (úsala para: )");
  // getline gives no extra line for a final newline, so the count of 60 would not notice one.
  EXPECT_NE(text.back(), '\n');
}

TEST_F(SkillCatalogueTest, AForeignFolderListsNothing) {
  kavro::testing::TempDir other;
  std::filesystem::create_directories(other.path() / "privado");
  EXPECT_EQ(skills_user_list(other.path() / "privado").error(), "SKILL_STORAGE_NAMESPACE_DENIED");
  EXPECT_EQ(skill_catalog_find(other.path() / "privado", "corregir-errores").error(), "SKILL_STORAGE_NAMESPACE_DENIED");
  // This function returns a plain string with no room for an error, so a denied folder gives an
  // empty text without even the header.
  EXPECT_EQ(skill_catalog_json_for_model(other.path() / "privado"), "");
}

}  // namespace
}  // namespace kavro::user_skills
