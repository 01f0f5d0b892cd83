// Interim forms of the storage area's checks, kept to the behaviour that area specifies, until
// its library is merged; then each body here becomes a call into it.
#include "local/storage_bridge.hpp"

#include "local/path_rules.hpp"
#include "local/text_util.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

namespace kavro::local {

bool path_is_reparse_point(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return true;
  return S_ISLNK(info.st_mode);
}

std::expected<void, std::string> ensure_single_link_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_nlink != 1) return std::unexpected(kMultipleLinks);
  return {};
}

std::expected<std::string, std::string> handle_final_path(int fd) {
  std::array<char, 8192> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    return std::unexpected("HANDLE_PATH_ERROR");
  }
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.empty() || path.front() != '/' ||
      (path.size() > kDeleted.size() && path.ends_with(kDeleted))) {
    return std::unexpected("HANDLE_PATH_ERROR");
  }
  return path;
}

std::expected<void, std::string> verify_handle_within_scope(int fd, std::string_view scope) {
  auto path = handle_final_path(fd);
  if (!path) return std::unexpected(path.error());
  if (!path_is_at_or_under(*path, scope)) return std::unexpected("HANDLE_SCOPE_DENIED");
  return {};
}

namespace {

bool holds_any(std::string_view text, std::initializer_list<std::string_view> markers) {
  const std::string lowered = lower_full(text);
  for (std::string_view marker : markers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool contains_secret_like_text(std::string_view text) {
  return holds_any(text, {"-----begin ", "sk-proj-", "ghp_", "github_pat_", "private_key",
                          "api_key=", "api_key\":", "authorization: bearer", "password="});
}

bool contains_secret_like_text_extended(std::string_view text) {
  return holds_any(text, {"-----begin ", "-----begin openssh private key", "sk-proj-", "sk-ant-",
                          "ghp_", "gho_", "github_pat_", "xoxb-", "private_key",
                          "client_secret", "api_key=", "api_key\":", "authorization: bearer",
                          "password=", "secret="});
}

}  // namespace kavro::local
