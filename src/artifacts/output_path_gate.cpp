#include "artifacts/output_path_gate.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <optional>

#include "common/file_links.hpp"
#include "local/path_rules.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::artifacts {
namespace {

using Refusal = std::unexpected<std::string>;

Refusal refuse(std::string_view code) { return Refusal(std::string(code)); }

// Checked in this order; the order only matters for reading, not for the result.
constexpr std::array<std::string_view, 13> kAcceptedExtensions = {
    "md", "pdf", "svg", "txt", "png", "jpg", "wav", "docx", "xlsx", "pptx", "json", "jpeg", "webp",
};

// The text after the last "." of a file name; nothing when there is no dot, or when the only dot
// is the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The plain names of the relative path, or the refusal of a path that is not made of them.
std::expected<std::vector<std::string_view>, std::string> plain_names(std::string_view relative) {
  if (relative.empty() || relative.size() > kOutputRelativePathMaxBytes) return refuse(gate_code::kPathDenied);
  // A NUL would cut the path short in the system calls below.
  if (relative.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) {
    return refuse(gate_code::kPathDenied);
  }
  std::vector<std::string_view> names;
  for (const local::PathPiece& piece : local::split_relative_path(relative)) {
    if (piece.kind != local::PathPiece::Kind::Name || local::is_sensitive_path_name(piece.text)) {
      return refuse(gate_code::kPathDenied);
    }
    names.push_back(piece.text);
  }
  if (names.empty()) return refuse(gate_code::kPathDenied);
  return names;
}

// Opens `name` below the held folder `parent` (or `path` itself for the root) without following a
// link, and checks the folder through its descriptor.
std::expected<common::UniqueFd, std::string> pin_folder(const std::string& root, const std::string& path, int parent,
                                                        const std::string& name) {
  if (common::path_is_reparse_point(path)) return refuse(gate_code::kParentLinkDenied);
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  common::UniqueFd folder(parent < 0 ? ::open(path.c_str(), kFlags) : ::openat(parent, name.c_str(), kFlags));
  if (!folder) return refuse(gate_code::kParentPinFailed);
  if (auto within = private_storage::verify_handle_within_scope(folder.get(), root); !within) {
    return std::unexpected(std::move(within.error()));
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return refuse(gate_code::kParentMetadataFailed);
  if (S_ISLNK(info.st_mode)) return refuse(gate_code::kParentLinkDenied);
  return folder;
}

}  // namespace

std::expected<PinnedOutputTarget, std::string> artifact_output_path_validate(const std::string& root,
                                                                             std::string_view relative,
                                                                             std::string_view extension) {
  auto names = plain_names(relative);
  if (!names) return std::unexpected(std::move(names.error()));
  const std::string_view file_name = names->back();

  const bool accepted = std::find(kAcceptedExtensions.begin(), kAcceptedExtensions.end(), extension) !=
                        kAcceptedExtensions.end();
  if (!accepted || extension_of(file_name) != extension) return refuse(gate_code::kExtensionRequired);

  std::string parent_relative;
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    if (i > 0) parent_relative += '/';
    parent_relative += (*names)[i];
  }
  auto parent = local::resolve_workspace_path(root, parent_relative);
  if (!parent) return std::unexpected(std::move(parent.error()));
  struct stat info {};
  if (::stat(parent->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse(gate_code::kParentDirectoryRequired);
  }

  // The chain from the root as given down to the parent, each folder opened below the one held
  // before it. A refusal drops the result, which closes every descriptor already held.
  PinnedOutputTarget pinned;
  pinned.pinned_folders.reserve(names->size());
  std::string path = root;
  for (std::size_t i = 0; i < names->size(); ++i) {
    std::string name;
    if (i > 0) {
      name = std::string((*names)[i - 1]);
      path += '/';
      path += name;
    }
    const int held = i == 0 ? -1 : pinned.pinned_folders.back().get();
    auto folder = pin_folder(root, path, held, name);
    if (!folder) return std::unexpected(std::move(folder.error()));
    pinned.pinned_folders.push_back(std::move(*folder));
  }
  pinned.file_name = std::string(file_name);
  pinned.target = *parent + "/" + pinned.file_name;
  return pinned;
}

}  // namespace kavro::artifacts
