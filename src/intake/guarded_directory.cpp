/*
 * Opens a folder and proves through the open descriptor, not just the path, that it lies within
 * the expected scope, so later work can start from that descriptor.
 */
#include "intake/guarded_directory.hpp"

#include <fcntl.h>

#include "common/file_links.hpp"
#include "common/try.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::intake {

std::expected<common::UniqueFd, std::string> open_guarded_directory(const std::filesystem::path& folder) {
  if (common::path_is_reparse_point(folder)) return std::unexpected(std::string(kDirectoryLinkedText));
  // O_NOFOLLOW guards only the last path component, and a trailing "/" would make the system
  // resolve a link there first.
  const std::filesystem::path own = common::without_trailing_separators(folder);
  common::UniqueFd fd(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(std::string(kDirectoryUnavailableText));
  KAVRO_TRY(private_storage::verify_handle_within_scope(fd.get(), folder));
  return fd;
}

}  // namespace kavro::intake
