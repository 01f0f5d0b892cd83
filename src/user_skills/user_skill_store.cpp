/*
 * Saves and deletes the model's skills, one file per normalised id. A save runs from cheap checks
 * to lasting effects: it trims and checks the texts, refuses secrets and reserved ids, and only
 * then touches the folder, builds and serialises the record, asks for approval and writes. Each
 * step returns its refusal text at once, so a refused skill never reaches the write. Saving and
 * deleting derive the file name in the same way.
 */
#include "user_skills/user_skill_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/secret_detector.hpp"
#include "common/state_file.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/json_text_reader.hpp"
#include "user_skills/builtin_skills.hpp"
#include "user_skills/skill_files.hpp"
#include "user_skills/skill_id.hpp"
#include "user_skills/skill_origin.hpp"

namespace kavro::user_skills {
namespace {

using nlohmann::json;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The trimmed text under `key`; empty when absent or not a text.
std::string trimmed_text(const json& args, std::string_view key) {
  if (!args.is_object()) return {};
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return {};
  return std::string(common::trim_unicode_whitespace(found->get_ref<const std::string&>()));
}

// Either detector is enough to refuse the text.
bool secret_like(std::string_view text) {
  return private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text);
}

// The version after the stored one: 1 unless the file holds a non-negative integer `version`.
std::uint64_t next_version(const std::filesystem::path& file) {
  const auto text = read_skill_file(file);
  if (!text) return 1;
  const json stored = records::read_json_text_or_discarded(*text);
  if (!stored.is_object()) return 1;
  const auto version = stored.find("version");
  if (version == stored.end()) return 1;
  if (version->is_number_unsigned()) return version->get<std::uint64_t>() + 1;
  // Unsigned values have returned already, so this takes the signed ones and lets negatives fall
  // through to 1.
  if (version->is_number_integer() && version->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(version->get<std::int64_t>()) + 1;
  }
  return 1;
}

// Every entry of the folder counts; nothing when it cannot be listed.
std::optional<std::size_t> count_entries(const std::filesystem::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  // After a failed open the iterator also equals `end`, so only `error` tells an unlistable folder
  // from an empty one.
  if (error) return std::nullopt;
  return count;
}

// A pending name no other save uses, so that two saves of one skill never write one file.
std::string unique_pending_name(std::string_view id) {
  std::random_device random;
  // Two 32-bit draws fill the high and low halves. The process id separates running processes, the
  // nonce the saves within one. The ".pending" ending keeps the file out of the catalogue, which
  // takes only ".json".
  const std::uint64_t nonce = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  return std::string(id) + "." + std::to_string(::getpid()) + "-" + std::to_string(nonce) + ".pending";
}

std::expected<void, std::string> write_skill(const std::filesystem::path& folder, std::string_view id,
                                             std::string_view bytes) {
  // `O_NOFOLLOW` refuses the folder if it has become a link since `user_skills_folder` checked it.
  // The write then goes through this descriptor instead of looking the folder's path up again.
  const common::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return refuse(kWriteFailed);
  if (!common::write_state_file_through(dir.get(), unique_pending_name(id), skill_file_name(id), bytes)) {
    return refuse(kWriteFailed);
  }
  return {};
}

}  // namespace

std::expected<json, std::string> user_skill_save(const std::filesystem::path& root, const json& args,
                                                 const common::WallClock& clock, const SkillSaveApproval& approve) {
  const std::string name = trimmed_text(args, "name");
  const std::string description = trimmed_text(args, "description");
  const std::string when_to_use = trimmed_text(args, "when_to_use");
  const std::string instructions = trimmed_text(args, "instructions");
  const std::string id = skill_id_from_name(name);
  // The minimum applies to the id, not the name: "¡Ok!" normalises to "ok", two characters, and is
  // refused as incomplete.
  if (id.size() < kSkillIdMinChars || description.empty() || when_to_use.empty() ||
      !common::has_at_least_scalars(instructions, kInstructionsMinChars)) {
    return refuse(kIncomplete);
  }
  // "At least the maximum plus one" means over the limit: 16,000 characters of instructions pass,
  // 16,001 do not.
  if (common::has_at_least_scalars(instructions, kInstructionsMaxChars + 1) ||
      common::has_at_least_scalars(description, kShortTextMaxChars + 1) ||
      common::has_at_least_scalars(when_to_use, kShortTextMaxChars + 1)) {
    return refuse(kTooLarge);
  }
  for (const std::string* text : {&name, &description, &when_to_use, &instructions}) {
    if (secret_like(*text)) return refuse(kHoldsSecret);
  }
  if (is_reserved_skill_id(id)) return refuse(kReservedName);
  auto folder = KAVRO_TRY(user_skills_folder(root));
  const std::filesystem::path file = folder / skill_file_name(id);
  std::error_code error;
  // The link itself is examined, so a dangling link counts as existing. Replacing a skill adds no
  // entry, so the folder limit applies only to new ids, and a full folder can still be updated.
  const bool exists = std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found;
  if (!exists) {
    const auto count = count_entries(folder);
    if (!count) return refuse(kStorageUnavailable);
    // With 199 entries a new skill is accepted, with 200 it is refused. Entries that are not
    // skills count as well.
    if (*count >= kSkillFolderLimit) return refuse(kFolderFull);
  }
  // `sha256` covers the trimmed instructions alone, `updated` decides the place in the catalogue,
  // and `version` is read from the old file, so the record must be built before the write replaces
  // it.
  const json record{{"description", description},
                    {"id", id},
                    {"instructions", instructions},
                    {"name", name},
                    {"origin", records::enum_name(SkillOrigin::CREATED_BY_KAVRO)},
                    {"sha256", common::sha256_hex(instructions)},
                    {"updated", clock.unix_time_ms()},
                    {"version", next_version(file)},
                    {"when_to_use", when_to_use}};
  std::string bytes;
  try {
    // `dump` throws on text that is not valid UTF-8. Serialising before the approval means nobody
    // is asked about a record that cannot be stored.
    bytes = record.dump(2);
  } catch (const json::exception&) {
    return refuse(kSerializationFailed);
  }
  // An empty function means that no approval is needed.
  if (approve) {
    KAVRO_TRY(approve(record));
  }
  KAVRO_TRY(write_skill(folder, id, bytes));
  return record;
}

std::expected<void, std::string> skills_user_delete(const std::filesystem::path& root, std::string_view id) {
  const std::string normalised = skill_id_from_name(id);
  if (is_reserved_skill_id(normalised)) return refuse(kBuiltinKept);
  auto folder = KAVRO_TRY(user_skills_folder(root));
  // An empty id names no stored skill (".json" is no skill file).
  if (normalised.empty() || ::unlinkat(AT_FDCWD, (folder / skill_file_name(normalised)).c_str(), 0) != 0) {
    // A skill that is not stored ends here too, so deleting it twice fails the second time.
    // `unlinkat` without flags does not remove a directory, and it removes a link itself, not its
    // target.
    return refuse(kDeleteFailed);
  }
  return {};
}

}  // namespace kavro::user_skills
