/*
 * Judges files by their metadata alone, without reading content: the link count of an open
 * descriptor, or the type of a path's own last component.
 */
#include "common/file_links.hpp"

#include <sys/stat.h>

namespace kavro::common {

std::expected<void, std::string> ensure_single_link_file(int fd) {
  struct stat info {};
  // A failed look gives the same text as several links, so callers cannot tell the two apart.
  if (::fstat(fd, &info) != 0) return std::unexpected(std::string(kMultipleLinksText));
  return ensure_single_link_file(info);
}

std::expected<void, std::string> ensure_single_link_file(const struct stat& opened) {
  // A count of 0, a file unlinked while open, is refused too.
  if (opened.st_nlink != 1) return std::unexpected(std::string(kMultipleLinksText));
  return {};
}

std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(std::move(text));
}

bool path_is_reparse_point(const std::filesystem::path& path) {
  const std::filesystem::path own = without_trailing_separators(path);
  struct stat info {};
  if (::lstat(own.c_str(), &info) != 0) return true;
  return S_ISLNK(info.st_mode);
}

}  // namespace kavro::common
