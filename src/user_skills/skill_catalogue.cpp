/*
 * Merges the built-in skills with the JSON files of the skill folder into one list, and serves
 * that list in three forms: typed records, a single record by id, and a text for the model. All
 * three go through `listed_values`, so they agree on order and on which files are skipped. Stored
 * values stay raw JSON until a caller needs a type, because a file may parse and still not be a
 * valid skill.
 */
#include "user_skills/skill_catalogue.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "records/json_text_reader.hpp"
#include "records/orderings.hpp"
#include "records/record_table.hpp"
#include "user_skills/builtin_skills.hpp"
#include "user_skills/skill_files.hpp"
#include "user_skills/skill_id.hpp"

namespace kavro::user_skills {
namespace {

using nlohmann::json;

// Stored files are listed even when they hold an array or lack a key, so text for the model is
// taken through here instead of by direct access.
std::string text_or_empty(const json& record, std::string_view key) {
  if (!record.is_object()) return {};
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The stored skills in listing order: the readable entries looked at, up to the limit, whose
// name ends in ".json" and whose text parses.
std::expected<std::vector<json>, std::string> stored_skills(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // A folder that cannot be opened fails the whole list, while an error midway through the
  // listing, below, keeps what was read so far.
  if (error) return std::unexpected(std::string(kStorageUnavailable));
  std::vector<json> stored;
  std::size_t examined = 0;
  for (const std::filesystem::directory_iterator end; it != end && examined < kListedEntryLimit;) {
    const std::filesystem::path path = it->path();
    // Counted before the extension is looked at, so pending files and other entries use up the
    // limit too. Directory order is unspecified, so past 208 entries which ones are seen depends
    // on the file system.
    ++examined;
    if (path.extension() == ".json") {
      if (const auto text = read_skill_file(path)) {
        json value = records::read_json_text_or_discarded(*text);
        if (!value.is_discarded()) stored.push_back(std::move(value));
      }
    }
    it.increment(error);
    if (error) break;  // the rest of the listing cannot be read
  }
  return stored;
}

// The listed skills as JSON values, in listing order.
std::expected<json, std::string> listed_values(const std::filesystem::path& root) {
  json list = json::array();
  // Being first also gives the built-in skills precedence: `skill_catalog_find` stops at the first
  // match, so a stored file that repeats a built-in id does not replace it there.
  for (const auto& skill : kBuiltinSkills) list.push_back(builtin_skill_record(skill));
  auto folder = KAVRO_TRY(user_skills_folder(root));
  auto stored = KAVRO_TRY(stored_skills(folder));
  std::stable_sort(stored.begin(), stored.end(), records::skill_summary_before);
  for (auto& value : stored) list.push_back(std::move(value));
  return list;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ReusableSkill>) {
  using namespace records;
  // Built once, on the first call. A missing required key makes the stored file go out as plain
  // JSON, and undeclared keys are collected in `other`.
  static const RecordTable table("ReusableSkill", keep_undeclared<&ReusableSkill::other>(), {
      required<&ReusableSkill::id>("id"),
      required<&ReusableSkill::name>("name"),
      required<&ReusableSkill::description>("description"),
      required<&ReusableSkill::when_to_use>("when_to_use"),
      required<&ReusableSkill::instructions>("instructions"),
      required<&ReusableSkill::origin>("origin"),
      omitted_when_absent<&ReusableSkill::sha256>("sha256"),
      omitted_when_absent<&ReusableSkill::updated>("updated"),
      omitted_when_absent<&ReusableSkill::version>("version"),
  });
  return table;
}

std::expected<std::vector<ListedSkill>, std::string> skills_user_list(const std::filesystem::path& root) {
  const json values = KAVRO_TRY(listed_values(root));
  std::vector<ListedSkill> listed;
  listed.reserve(values.size());
  for (const json& value : values) listed.push_back(records::read_record_or_json<ReusableSkill>(value));
  return listed;
}

std::expected<json, std::string> skill_catalog_find(const std::filesystem::path& root, std::string_view id) {
  // Only the requested id is normalised; a record's own id is compared as stored. "Imagen y video"
  // becomes "imagen-y-video" and finds the built-in skill.
  const std::string wanted = skill_id_from_name(id);
  auto list = KAVRO_TRY(listed_values(root));
  for (auto& record : list) {
    if (record.is_object() && record.contains("id") && record["id"].is_string() && record["id"] == wanted) {
      return std::move(record);
    }
  }
  return std::unexpected("No existe la skill " + std::string(id));
}

std::string skill_catalog_json_for_model(const std::filesystem::path& root) {
  auto list = listed_values(root);
  if (!list) return {};
  std::string text(kModelCatalogueHeader);
  // The built-in skills count towards the 60, which leaves room for the 53 newest stored ones.
  const std::size_t count = std::min(list->size(), kModelCatalogueLimit);
  for (std::size_t i = 0; i < count; ++i) {
    const json& record = (*list)[i];
    // The header already ends in a line break, so one is added only between lines and the text
    // ends without one.
    if (i > 0) text += "\n";
    text += "- " + text_or_empty(record, "id") + ": " + text_or_empty(record, "description") +
            " (úsala para: " + text_or_empty(record, "when_to_use") + ")";
  }
  return text;
}

}  // namespace kavro::user_skills
