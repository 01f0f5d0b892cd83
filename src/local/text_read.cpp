#include "local/text_read.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/sensitive_text.hpp"

#include "local/file_handle.hpp"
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

  const std::string_view extension = file_name_extension(resolved);
  const std::string lowered = common::is_valid_utf8(extension) ? common::lower_case_unicode(extension) : std::string();
  if (std::find(kTextExtensions.begin(), kTextExtensions.end(), lowered) == kTextExtensions.end()) {
    return std::unexpected("FORMAT_NOT_SUPPORTED");
  }

  // O_NONBLOCK: a named pipe must not hang the open; only regular files are read.
  FileHandle file(::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected("READ_FAILED");
  }
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  if (static_cast<std::size_t>(info.st_size) > kMaxTextFileBytes) {
    return std::unexpected("FILE_SIZE_LIMIT");
  }
  auto bytes = read_up_to(file.get(), kMaxTextFileBytes + 1);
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

}  // namespace kavro::local
