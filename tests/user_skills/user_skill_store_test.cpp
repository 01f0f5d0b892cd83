// Saving and deleting the user's skills in a real skill folder.
#include "user_skills/user_skill_store.hpp"

#include <sys/stat.h>

#include "skill_folder.hpp"
#include "user_skills/skill_id.hpp"

namespace kavro::user_skills {
namespace {

using kavro::testing::read_file;
using kavro::testing::write_file;
using testing::json;

// args is taken by value, so the caller's skill stays as it was; update() replaces the keys that
// changes names and keeps the others.
json with(json args, const json& changes) {
  args.update(changes);
  return args;
}

class UserSkillStoreTest : public testing::SkillFolder {
 protected:
  // Saves without an approval and returns the refusal's text. A save that goes through by mistake
  // is reported with its record and gives an empty string, so the caller's comparison fails too
  // and names its case.
  std::string error(const json& args) {
    auto saved = user_skill_save(root(), args, clock_);
    EXPECT_FALSE(saved.has_value()) << (saved ? saved->dump() : "");
    return saved ? std::string() : saved.error();
  }
};

TEST(SkillId, NamesAreNormalised) {
  // Each run of other characters becomes one dash, and dashes at the ends go. Not every accent is
  // folded: â counts as a separator, so "Château" gives "ch-teau" and a leading  is dropped. The
  // cut to 60 comes after the trimming: 59 x's and " yz" become 62 characters, and the cut leaves
  // the dash at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Guía de Diseño Ágil \n", "guia-de-diseno-agil"},
      {"ÂNGULO", "ngulo"},
      {"¡¿...!?", ""},
      {"Imagen y Vídeo", "imagen-y-video"},
      {"a -- b__c", "a-b-c"},
      {"Ünïcödé Ñandú", "unicode-nandu"},
      {"Château crème", "ch-teau-creme"},
      {std::string(59, 'x') + " yz", std::string(59, 'x') + "-"},
      {std::string(70, 'q'), std::string(60, 'q')},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(skill_id_from_name(name), id) << name;
}

TEST_F(UserSkillStoreTest, SavesAWholeRecordAndRaisesItsVersion) {
  auto first = user_skill_save(root(), skill(" Guía de Diseño Ágil ", "  " + std::string(40, 'x') + "\n"), clock_);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string text = read_file(folder() / "guia-de-diseno-agil.json");
  // The file holds the returned record byte for byte, indented by two and with sorted keys, which
  // is why description comes first.
  EXPECT_EQ(text, first->dump(2));
  EXPECT_EQ(text.substr(0, 35), "{\n  \"description\": \"Describe algo\",");
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ((*first)["name"], "Guía de Diseño Ágil");
  EXPECT_EQ((*first)["origin"], "CREATED_BY_KAVRO");
  EXPECT_EQ((*first)["sha256"], "bd913ff68243d41b9611b2690dfbf2b0f6e42ea14536a98232af60e9f64ffdaa");
  EXPECT_EQ((*first)["updated"], 1'760'000'000'000u);
  EXPECT_EQ((*first)["version"], 1);
  struct stat info {};
  ASSERT_EQ(::stat((folder() / "guia-de-diseno-agil.json").c_str(), &info), 0);
  // The mask leaves only the permission bits: the owner may read and write, nobody else may do
  // anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The same id however it is spelled: an update.
  clock_.set(1'760'000'000'500);
  // Capitals, the missing accent and the kept ñ all normalise to guia-de-diseno-agil, so this
  // finds the stored file and counts on from its version.
  auto second = user_skill_save(root(), skill("GUIA de diseño agil"), clock_);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ((*second)["version"], 2);
  EXPECT_EQ((*second)["updated"], 1'760'000'000'500u);

  // A stored file that does not parse starts over at 1; so does a deleted skill.
  write_file(folder() / "guia-de-diseno-agil.json", "{roto");
  EXPECT_EQ((*user_skill_save(root(), skill("Guia de diseno agil"), clock_))["version"], 1);
  // Deleting normalises the name as saving does, so the accented spelling reaches the same file.
  ASSERT_TRUE(skills_user_delete(root(), "Guía de Diseño Ágil").has_value());
  EXPECT_FALSE(std::filesystem::exists(folder() / "guia-de-diseno-agil.json"));
  EXPECT_EQ((*user_skill_save(root(), skill("guia de diseno agil"), clock_))["version"], 1);
  // Only the skill file is left: no pending file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(UserSkillStoreTest, RefusesBadSkillsWithTheirTextsAndWritesNothing) {
  const std::string secret_free(40, 'i');
  struct Case {
    const char* what;
    json args;
    std::string_view text;
  };
  // Each case breaks one rule and keeps the others, so the text tells which check refused it.
  // Lengths are counted in characters: 38 i's and one ñ are 40 bytes but 39 characters, one too
  // few. The two secret cases have at least 40 characters of instructions, so they are not refused
  // as too short.
  const std::vector<Case> cases = {
      {"punctuation only", skill("¡¿...!?"), kIncomplete},
      {"two-letter id", skill("ab"), kIncomplete},
      {"39 characters of instructions", skill("notas", std::string(38, 'i') + "ñ"), kIncomplete},
      {"description not a text", with(skill("notas"), {{"description", 5}}), kIncomplete},
      {"nothing at all", json::array(), kIncomplete},
      {"16,001 characters", skill("notas", std::string(16'001, 'i')), kTooLarge},
      {"401-character description", with(skill("notas"), {{"description", std::string(401, 'd')}}), kTooLarge},
      {"a key in the instructions", skill("notas", secret_free + " api_key=abc"), kHoldsSecret},
      {"a key in the name", skill("notas ghp_abc"), kHoldsSecret},
      {"a built-in's name", skill("Imagen y Vídeo"), kReservedName},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.args), c.text) << c.what;
  // A refusal may leave the folder uncreated or empty; both mean that nothing was written.
  EXPECT_TRUE(!std::filesystem::exists(folder()) || std::filesystem::is_empty(folder()));
  // The bounds themselves are accepted.
  EXPECT_TRUE(user_skill_save(root(), skill("largo", std::string(16'000, 'i')), clock_).has_value());
}

TEST_F(UserSkillStoreTest, TwoHundredEntriesStopNewSkillsButNotUpdates) {
  ASSERT_TRUE(user_skill_save(root(), skill("existente"), clock_).has_value());
  // The limit counts whatever lies in the folder, not only skills: 1 skill, 198 text files and 1
  // folder make 200. A new skill would add an entry and is refused, while an update reuses its
  // own.
  for (int i = 0; i < 198; ++i) write_file(folder() / ("otro-" + std::to_string(i) + ".txt"), "");
  std::filesystem::create_directories(folder() / "una-carpeta");
  EXPECT_EQ(error(skill("nueva")), kFolderFull);
  auto update = user_skill_save(root(), skill("Existente"), clock_);
  ASSERT_TRUE(update.has_value()) << update.error();
  EXPECT_EQ((*update)["version"], 2);
}

// The approval is asked with the finished record, after every check, and a refusal keeps the
// stored skill as it was.
TEST_F(UserSkillStoreTest, AnApprovalSeesTheCheckedRecordAndItsRefusalWritesNothing) {
  ASSERT_TRUE(user_skill_save(root(), skill("estable"), clock_).has_value());
  const std::string before = read_file(folder() / "estable.json");
  std::vector<json> asked;
  // The text returned here must come out unchanged as the error of the save. The record is copied
  // into asked so that it can be looked at after the call.
  const SkillSaveApproval refuse = [&asked](const json& record) -> std::expected<void, std::string> {
    asked.push_back(record);
    return std::unexpected(std::string("no autorizado"));
  };
  auto refused = user_skill_save(root(), skill("Estable", std::string(50, 'n')), clock_, refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "no autorizado");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["id"], "estable");
  // The version is already raised in the record shown for approval, though the file still holds
  // version 1.
  EXPECT_EQ(asked[0]["version"], 2);
  EXPECT_EQ(read_file(folder() / "estable.json"), before);
  // A skill that fails its checks is refused before anyone is asked.
  EXPECT_EQ(user_skill_save(root(), skill("Imagen y Vídeo"), clock_, refuse).error(), kReservedName);
  // The count is still 1: the reserved name was refused without calling the approval.
  EXPECT_EQ(asked.size(), 1u);
  const SkillSaveApproval agree = [](const json&) -> std::expected<void, std::string> { return {}; };
  auto agreed = user_skill_save(root(), skill("Estable", std::string(50, 'n')), clock_, agree);
  ASSERT_TRUE(agreed.has_value());
  EXPECT_EQ(read_file(folder() / "estable.json"), agreed->dump(2));
}

// A save cut short leaves only its pending file beside the skill, which stays whole; the next
// save goes through.
TEST_F(UserSkillStoreTest, AnInterruptedSaveLeavesTheSkillWhole) {
  ASSERT_TRUE(user_skill_save(root(), skill("estable"), clock_).has_value());
  const std::string before = read_file(folder() / "estable.json");
  // The interruption is imitated by hand: half a record under a pending name, as if the writing
  // had stopped midway. The next save must take its version from the .json file, which gives 2.
  write_file(folder() / "estable.4242-7.pending", before.substr(0, before.size() / 2));
  EXPECT_EQ(read_file(folder() / "estable.json"), before);
  auto next = user_skill_save(root(), skill("estable", std::string(50, 'n')), clock_);
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ((*next)["version"], 2);
  EXPECT_EQ(read_file(folder() / "estable.json"), next->dump(2));
}

// A save that cannot complete leaves the stored skill whole.
TEST_F(UserSkillStoreTest, AFailedWriteKeepsThePreviousFile) {
  ASSERT_TRUE(user_skill_save(root(), skill("estable"), clock_).has_value());
  const std::string before = read_file(folder() / "estable.json");
  // Without write permission on the folder no file can be created or renamed in it, though
  // estable.json itself stays writable. A save that overwrote the file in place would therefore
  // succeed here and fail the test.
  ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
  // Root is not held back by permission bits, so the failure cannot be provoked and the test is
  // skipped. The mode is put back on both ways out, since a folder that cannot be written cannot
  // be emptied either.
  if (::access(folder().c_str(), W_OK) == 0) {
    ::chmod(folder().c_str(), 0700);
    GTEST_SKIP() << "running with the right to write anywhere";
  }
  EXPECT_EQ(error(skill("estable", std::string(50, 'n'))), kWriteFailed);
  ::chmod(folder().c_str(), 0700);
  EXPECT_EQ(read_file(folder() / "estable.json"), before);
}

TEST_F(UserSkillStoreTest, TheFolderMustBeTheProgramsOwn) {
  kavro::testing::TempDir other;
  std::filesystem::create_directories(other.path() / "private-r7");
  EXPECT_EQ(user_skill_save(other.path() / "private-r7", skill("notas"), clock_).error(), "SKILL_STORAGE_NAMESPACE_DENIED");
  EXPECT_EQ(skills_user_delete(other.path() / "private-r7", "notas").error(), "SKILL_STORAGE_NAMESPACE_DENIED");

  // The link has the right name and leads to a proper root, so only its being a link can refuse
  // it.
  std::filesystem::create_symlink(root(), other.path() / "private-r8");
  EXPECT_EQ(user_skill_save(other.path() / "private-r8", skill("notas"), clock_).error(), "SKILL_STORAGE_LINK_DENIED");
  std::filesystem::create_directories(other.path() / "elsewhere");
  // A second temporary folder is needed because private-r8 in the first is already the link. Here
  // the root is real and the skills folder inside it is the link; the empty target shows that
  // nothing was written through it.
  kavro::testing::TempDir linked;
  std::filesystem::create_directories(linked.path() / "private-r8");
  std::filesystem::create_symlink(other.path() / "elsewhere", linked.path() / "private-r8" / "skills-user");
  EXPECT_EQ(user_skill_save(linked.path() / "private-r8", skill("notas"), clock_).error(), "SKILL_STORAGE_LINK_DENIED");
  EXPECT_TRUE(std::filesystem::is_empty(other.path() / "elsewhere"));
}

TEST_F(UserSkillStoreTest, DeleteKeepsBuiltInsAndNamesMissingSkills) {
  EXPECT_EQ(skills_user_delete(root(), "Imagen y Vídeo").error(), kBuiltinKept);
  EXPECT_EQ(skills_user_delete(root(), "nadie").error(), kDeleteFailed);
  // Dots alone normalise to an empty id, which is answered like a skill that does not exist.
  EXPECT_EQ(skills_user_delete(root(), "...").error(), kDeleteFailed);
}

}  // namespace
}  // namespace kavro::user_skills
