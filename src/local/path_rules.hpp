#pragma once
// The rules for every path inside a folder the user authorised: which folders may become roots,
// how a relative path becomes a path inside a root, and which names are protected everywhere.
// Roots are absolute canonical paths (every link resolved); relative paths use '/' only.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

inline constexpr std::size_t kMaxRelativePathBytes = 2048;

// True when a file or folder name is protected: dot-names, names holding a secret-like word,
// key files, and a few system and build folders. Compared after full Unicode lower-casing.
bool is_sensitive_path_name(std::string_view name);

// The canonical root for a folder the user chose, or "ROOT_DENIED", "ROOT_UNAVAILABLE",
// "ROOT_POLICY_DENIED".
std::expected<std::string, std::string> authorize_workspace_root(std::string_view path);

// The canonical path of an existing entry at or under `root`, or "PATH_DENIED", "LINK_DENIED",
// "PATH_UNAVAILABLE", "SCOPE_DENIED".
std::expected<std::string, std::string> resolve_workspace_path(const std::string& root,
                                                               std::string_view relative);

// One piece of a relative path split at '/': empty pieces and '.' after the first position are
// dropped, as a path parser does.
struct PathPiece {
  enum class Kind { Name, Root, CurrentDir, ParentDir } kind;
  std::string_view text;
};
std::vector<PathPiece> split_relative_path(std::string_view relative);

// The names of a relative path, or "PATH_DENIED" when it could name nothing under a root: longer
// than kMaxRelativePathBytes, holding ':', '\\' or NUL, absolute, leading '.' or any '..'.
// The first test resolve_workspace_path makes.
std::expected<std::vector<PathPiece>, std::string> relative_path_names(std::string_view relative);

}  // namespace kavro::local
