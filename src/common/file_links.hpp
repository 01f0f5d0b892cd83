#pragma once
// Link checks shared by every code path that opens files of the private storage or of an
// authorised folder: symbolic links are refused by their own metadata, and a file reached
// through a second hard link is refused on its open descriptor.
#include <expected>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace kavro::common {

// The text every caller reports for a file with more than one hard link.
inline constexpr const char* kMultipleLinksText = "Archivo con enlaces múltiples bloqueado";

// Succeeds when `fd` can be inspected and names a file with exactly one hard link; otherwise
// fails with "Archivo con enlaces múltiples bloqueado". The descriptor stays open.
std::expected<void, std::string> ensure_single_link_file(int fd);

// The same judged by the metadata of a descriptor its caller has just read (`fstat`), which
// spares a second look at it.
std::expected<void, std::string> ensure_single_link_file(const struct stat& opened);

// True when `path` itself (its last component is not followed) is a symbolic link, and also
// when its link metadata cannot be read. Trailing separators are ignored, so "dir/link/" is
// judged by "dir/link" rather than by what the link designates.
bool path_is_reparse_point(const std::filesystem::path& path);

// `path` without trailing separators ("/" stays "/"): the form in which a path's last
// component is looked at itself by lstat and O_NOFOLLOW, never through a link.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);

}  // namespace kavro::common
