/*
 * Locates the skill folder under the private root and reads single skill files with a size bound.
 * Catalogue and store both get the folder from `user_skills_folder`, so the name and link checks
 * run on each of their calls before a file is touched.
 */
#include "user_skills/skill_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/stored_state_file.hpp"
#include "common/utf8.hpp"

namespace kavro::user_skills {

std::expected<std::filesystem::path, std::string> user_skills_folder(const std::filesystem::path& root) {
  // A path ending in a separator has an empty file name, which would fail the name check below.
  const auto plain = common::without_trailing_separators(root);
  const std::string last = plain.filename().string();
  if (last != kPrivateRootName || !common::is_valid_utf8(last)) return std::unexpected(std::string(kNamespaceDenied));
  if (common::path_is_reparse_point(plain)) return std::unexpected(std::string(kLinkDenied));
  const std::filesystem::path folder = plain / kSkillFolderName;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(std::string(kStorageUnavailable));
  // Checked after the creation because `create_directories` accepts an existing link to a
  // directory without an error.
  if (common::path_is_reparse_point(folder)) return std::unexpected(std::string(kLinkDenied));
  return folder;
}

std::string skill_file_name(std::string_view id) { return std::string(id) + ".json"; }

std::optional<std::string> read_skill_file(const std::filesystem::path& path) {
  auto fd = common::open_stored_state_file(path);
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kSkillFileMaxBytes) {
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = common::read_some(fd->get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after `fstat` measured it, so the bound is checked again as the text
    // arrives. Exactly 8 MiB is still accepted.
    if (text.size() > kSkillFileMaxBytes) return std::nullopt;
  }
  return text;
}

}  // namespace kavro::user_skills
