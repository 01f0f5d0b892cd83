#include "local/text_read.hpp"
#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/sensitive_text.hpp"

#include "local/file_handle.hpp"
#include "local/path_code.hpp"
#include "local/path_rules.hpp"
#include "common/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace kavro::local {
namespace {

constexpr std::array<std::string_view, 24> kTextExtensions = {
    "c",   "h",   "md",  "rs",  "ts",  "js",  "py",  "txt", "tsx",  "mjs",  "cjs",  "jsx",
    "css", "csv", "yml", "xml", "sql", "cpp", "svg", "html", "json", "toml", "lock", "yaml"};

// The open flags of every text read. O_NONBLOCK: a named pipe must not hang the open; only
// regular files are read.
constexpr int kTextOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::expected<void, std::string> check_text_extension(std::string_view name) {
  const std::string_view extension = file_name_extension(name);
  const std::string lowered = common::is_valid_utf8(extension) ? common::lower_case_unicode(extension) : std::string();
  if (std::find(kTextExtensions.begin(), kTextExtensions.end(), lowered) == kTextExtensions.end()) {
    return std::unexpected("FORMAT_NOT_SUPPORTED");
  }
  return {};
}

// The text of a file just opened with kTextOpenFlags, after the checks on its descriptor.
std::expected<std::string, std::string> read_opened_text(const FileHandle& file, const std::string& root) {
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected("READ_FAILED");
  }
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(info));
  if (static_cast<std::size_t>(info.st_size) > kMaxTextFileBytes) {
    return std::unexpected("FILE_SIZE_LIMIT");
  }
  // The buffer is sized from the size just read, and not filled before the read fills it; a read
  // that comes short at that size is the file's end (a file is read in one system call, not two).
  auto bytes = common::read_capped(file.get(), kMaxTextFileBytes, static_cast<std::uint64_t>(info.st_size),
                                   common::ReadEnd::at_known_size);
  if (!bytes) return std::unexpected("READ_FAILED");
  if (bytes->size() > kMaxTextFileBytes || bytes->find('\0') != std::string::npos) {
    return std::unexpected("FILE_SIZE_OR_BINARY_DENIED");
  }
  if (!common::is_valid_utf8(*bytes)) return std::unexpected("UTF8_REQUIRED");
  if (private_storage::contains_secret_like_text_extended(*bytes)) {
    return std::unexpected("SENSITIVE_CONTENT_BLOCKED");
  }
  return std::move(*bytes);
}

// The read beneath an open folder; `looked_up` when the caller has just found the entry, without
// following a link, to be neither a link nor a folder.
std::expected<std::string, std::string> read_entry_beneath(const std::string& root, int folder,
                                                           std::string_view relative, bool looked_up) {
  const auto pieces = KAVRO_TRY(relative_path_names(relative));
  if (pieces.empty()) return std::unexpected(std::string(path_code::kPathDenied));
  for (const PathPiece& piece : pieces) {
    if (is_sensitive_path_name(piece.text)) return std::unexpected(std::string(path_code::kPathDenied));
  }
  const std::string name(pieces.back().text);
  // The open below would not follow a link either; a link or a missing name is refused as the
  // path's own check refuses it.
  struct stat own {};
  if (!looked_up &&
      (::fstatat(folder, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(own.st_mode))) {
    return std::unexpected(std::string(path_code::kLinkDenied));
  }
  KAVRO_TRY(check_text_extension(name));
  const FileHandle file(::openat(folder, name.c_str(), kTextOpenFlags));
  return read_opened_text(file, root);
}

}  // namespace

std::string_view file_name_extension(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::expected<std::string, std::string> workspace_read_text_file(const std::string& root,
                                                                 std::string_view relative) {
  auto resolved = KAVRO_TRY(resolve_workspace_path(root, relative));
  KAVRO_TRY(check_text_extension(resolved));
  const FileHandle file(::open(resolved.c_str(), kTextOpenFlags));
  return read_opened_text(file, root);
}

std::expected<std::string, std::string> workspace_read_folder_entry(const std::string& root, int folder,
                                                                    std::string_view relative) {
  return read_entry_beneath(root, folder, relative, /*looked_up=*/false);
}

std::expected<std::string, std::string> workspace_read_walked_entry(const std::string& root, int folder,
                                                                    std::string_view relative) {
  return read_entry_beneath(root, folder, relative, /*looked_up=*/true);
}

}  // namespace kavro::local
