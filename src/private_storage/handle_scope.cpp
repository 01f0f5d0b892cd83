/*
 * Finds where an open descriptor really lies and compares that place with a scope.
 * verify_handle_within_scope passes the path from handle_final_path to path_within, which splits
 * both sides with path_components and compares them name by name. The readlink is the only system
 * call; the comparisons work on text alone, so they resolve neither links nor "..".
 */
#include "private_storage/handle_scope.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "common/try.hpp"

namespace kavro::private_storage {
namespace {

constexpr std::size_t kFinalPathLimit = 32'768;
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::unexpected<std::string> path_error() { return std::unexpected(std::string("HANDLE_PATH_ERROR")); }

}  // namespace

std::expected<std::filesystem::path, std::string> handle_final_path(int fd) {
  if (fd < 0) return path_error();
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  // Not filled first: readlink writes what is kept.
  std::string buffer;
  buffer.resize_and_overwrite(kFinalPathLimit, [](char*, std::size_t size) { return size; });
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink does not report a cut result, so a length that fills the buffer may be a truncated
  // path and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= kFinalPathLimit) return path_error();
  buffer.resize(static_cast<std::size_t>(length));
  if (buffer.front() != '/' || buffer.ends_with(kDeletedSuffix)) return path_error();
  return std::filesystem::path(std::move(buffer));
}

// The views point into `path`, whose text must outlive the result. "/a//b/." gives "/", "a", "b".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (path.starts_with('/')) components.emplace_back("/");
  std::size_t pos = 0;
  while (pos < path.size()) {
    // After the last separator find returns npos, which min turns into the end of the text.
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view name = path.substr(pos, end - pos);
    if (!name.empty() && name != ".") components.push_back(name);
    pos = end + 1;
  }
  return components;
}

bool path_within(std::string_view path, std::string_view scope) {
  const auto inner = path_components(path);
  const auto outer = path_components(scope);
  // An empty scope would match every path, and a longer one would make std::equal read past
  // `inner`.
  if (outer.empty() || outer.size() > inner.size()) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

bool same_path_components(std::string_view left, std::string_view right) {
  return path_components(left) == path_components(right);
}

std::expected<void, std::string> verify_handle_within_scope(int fd,
                                                            const std::filesystem::path& scope) {
  auto final_path = KAVRO_TRY(handle_final_path(fd));
  if (!path_within(final_path.native(), scope.native())) {
    return std::unexpected(std::string("HANDLE_SCOPE_DENIED"));
  }
  return {};
}

}  // namespace kavro::private_storage
