#pragma once
// The folder of the stored skills, "skills-user" in the private folder, and the bounded read of
// one of its files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::user_skills {

inline constexpr std::string_view kSkillFolderName = "skills-user";
inline constexpr std::string_view kPrivateRootName = "private-r8";
// A skill file larger than this is not read (a stored record is far smaller).
inline constexpr std::uint64_t kSkillFileMaxBytes = 8 * 1024 * 1024;

inline constexpr std::string_view kNamespaceDenied = "SKILL_STORAGE_NAMESPACE_DENIED";
inline constexpr std::string_view kLinkDenied = "SKILL_STORAGE_LINK_DENIED";
inline constexpr std::string_view kStorageUnavailable = "SKILL_STORAGE_UNAVAILABLE";

// The skill folder of the private folder `root`, made when missing. Errors:
// "SKILL_STORAGE_NAMESPACE_DENIED" (the root is not named "private-r8"),
// "SKILL_STORAGE_LINK_DENIED" (the root or the skill folder is a symbolic link, or the root
// cannot be looked at), "SKILL_STORAGE_UNAVAILABLE" (the folder cannot be made).
std::expected<std::filesystem::path, std::string> user_skills_folder(const std::filesystem::path& root);

// The skill file of `id` in `folder`: id + ".json".
std::string skill_file_name(std::string_view id);

// The text of a regular file, opened without following a link and read up to the size above;
// nothing when it is absent, something else, unreadable or larger.
std::optional<std::string> read_skill_file(const std::filesystem::path& path);

}  // namespace kavro::user_skills
