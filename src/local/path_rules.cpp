/*
 * Decides which folders may serve as roots and turns relative paths into canonical paths inside
 * them. authorize_workspace_root produces the root that resolve_workspace_path later expects; the
 * latter splits the path, tests name after name for protected words and links, and only then asks
 * the system for the real path. Both share is_sensitive_path_name, so a name protected inside a
 * root also keeps a folder from becoming one. Refusals are short codes from path_code, and the
 * order of the tests determines which code a path with several problems gets.
 */
#include "local/path_rules.hpp"
#include "local/path_code.hpp"
#include "common/try.hpp"
#include "common/file_links.hpp"
#include "common/unicode_case.hpp"
#include "private_storage/handle_scope.hpp"

#include "common/utf8.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <memory>

namespace kavro::local {
namespace {

std::unexpected<std::string> refuse(std::string_view code) { return std::unexpected(std::string(code)); }

// Matched anywhere in the lower-cased name, so "tokenizer.cpp" is protected because it contains
// "token". Entries must be lower case to match at all.
constexpr std::array<std::string_view, 6> kProtectedWords = {
    "secret", "credential", "token", "password", "service-account", "gcp-key"};
// Matched against the whole lower-cased name: "Target" is protected, "targets" is not.
constexpr std::array<std::string_view, 7> kProtectedNames = {
    "target", "id_rsa", "windows", "appdata", "id_ed25519", "programdata", "node_modules"};

// Names of an absolute path, in order, without empty pieces.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound includes path.size() because the last piece ends there; the next start is then one
  // past it and ends the loop. "/srv//app/" gives "srv" and "app".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::expected<std::string, std::string> canonical(const std::string& path) {
  // With a null buffer realpath allocates the result itself, which must be released with free. It
  // fails for an entry that does not exist.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  // The error text is left empty because each caller substitutes its own code.
  if (!resolved) return std::unexpected(std::string());
  return std::string(resolved.get());
}

}  // namespace

bool is_sensitive_path_name(std::string_view name) {
  if (name.empty()) return false;
  const std::string lowered = common::lower_case_unicode(name);
  // This covers "." and ".." as well, so callers that permit them have to skip them before asking.
  if (lowered.front() == '.') return true;
  for (std::string_view word : kProtectedWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  if (lowered.ends_with(".pem") || lowered.ends_with(".key")) return true;
  for (std::string_view exact : kProtectedNames) {
    if (lowered == exact) return true;
  }
  return false;
}

// The pieces are views into `relative`, which must outlive them. "./a//b/./.." becomes CurrentDir,
// "a", "b", ParentDir: a ".." is kept as a piece, not resolved, so that the caller can refuse it.
std::vector<PathPiece> split_relative_path(std::string_view relative) {
  std::vector<PathPiece> pieces;
  if (relative.starts_with('/')) pieces.push_back({PathPiece::Kind::Root, "/"});
  std::size_t start = 0;
  // After a leading slash the first position is taken, so the dot in "/./a" is dropped and does
  // not become CurrentDir.
  bool first = pieces.empty();
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view piece = relative.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == ".") {
      if (first) pieces.push_back({PathPiece::Kind::CurrentDir, piece});
      first = false;
      continue;
    }
    first = false;
    pieces.push_back({piece == ".." ? PathPiece::Kind::ParentDir : PathPiece::Kind::Name, piece});
  }
  return pieces;
}

std::expected<std::string, std::string> authorize_workspace_root(std::string_view path) {
  // Only absolute paths; "//" is the share and device form elsewhere, refused here too. A NUL
  // would cut the path short in the system calls below.
  if (path.empty() || path.front() != '/' || path.starts_with("//") ||
      path.find('\0') != std::string_view::npos) {
    return refuse(path_code::kRootDenied);
  }
  auto root = canonical(std::string(path));
  if (!root) return refuse(path_code::kRootUnavailable);
  struct stat info {};
  // The test for "/" uses the canonical path, so spellings such as "/usr/.." are refused too.
  if (::stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || *root == "/") {
    return refuse(path_code::kRootDenied);
  }
  // The path as the user gave it is tested, not the canonical one.
  std::string built;
  for (std::string_view name : components(path)) {
    built += '/';
    built += name;
    // Dots stay in `built`, so that later prefixes name the right folder, but skip the name test,
    // which would refuse them as dot-names.
    if (name == "." || name == "..") continue;
    if (is_sensitive_path_name(name) || common::path_is_reparse_point(built)) {
      return refuse(path_code::kRootPolicyDenied);
    }
  }
  return *root;
}

std::expected<std::vector<PathPiece>, std::string> relative_path_names(std::string_view relative) {
  if (relative.size() > kMaxRelativePathBytes || relative.find(':') != std::string_view::npos ||
      relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos) {
    return refuse(path_code::kPathDenied);
  }
  auto pieces = split_relative_path(relative);
  // An empty path has no pieces and passes; it stands for the root itself.
  for (const PathPiece& piece : pieces) {
    if (piece.kind != PathPiece::Kind::Name) return refuse(path_code::kPathDenied);
  }
  return pieces;
}

std::expected<std::string, std::string> resolve_workspace_path(const std::string& root,
                                                               std::string_view relative) {
  const auto pieces = KAVRO_TRY(relative_path_names(relative));
  std::string current = root;
  for (const PathPiece& piece : pieces) {
    if (is_sensitive_path_name(piece.text)) return refuse(path_code::kPathDenied);
    current += '/';
    current += piece.text;
    // Each prefix is tested before the next name is added: for root "/srv/app" and "src/a.js" that
    // is "/srv/app/src", then "/srv/app/src/a.js". realpath below would resolve links silently, so
    // this has to come first.
    if (common::path_is_reparse_point(current)) return refuse(path_code::kLinkDenied);
  }
  auto resolved = canonical(current);
  if (!resolved) return refuse(path_code::kPathUnavailable);
  // Last barrier: whatever the steps above let through, the real location must still lie within
  // the root.
  if (!private_storage::path_within(*resolved, root)) return refuse(path_code::kScopeDenied);
  return *resolved;
}

}  // namespace kavro::local
