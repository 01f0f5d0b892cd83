#include "artifacts/output_path_gate.hpp"

#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <optional>
#include <span>

#include "common/try.hpp"
#include "local/path_rules.hpp"
#include "private_storage/folder_chain.hpp"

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

}  // namespace

std::expected<PinnedOutputTarget, std::string> artifact_output_path_validate(const std::string& root,
                                                                             std::string_view relative,
                                                                             std::string_view extension,
                                                                             RefusalReader reader) {
  auto names = KAVRO_TRY(plain_names(relative));
  const std::string_view file_name = names.back();

  const bool accepted = std::find(kAcceptedExtensions.begin(), kAcceptedExtensions.end(), extension) !=
                        kAcceptedExtensions.end();
  if (!accepted || extension_of(file_name) != extension) return refuse(gate_code::kExtensionRequired);

  std::string parent_relative;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) parent_relative += '/';
    parent_relative += names[i];
  }
  auto parent = KAVRO_TRY(local::resolve_workspace_path(root, parent_relative));
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse(gate_code::kParentDirectoryRequired);
  }

  // The chain from the root as given down to the parent, each folder opened below the one held
  // before it. A refusal closes every descriptor already held.
  const std::string_view not_permitted =
      reader == RefusalReader::person ? kFolderNotWritableText : gate_code::kParentPinFailed;
  auto folders = KAVRO_TRY(private_storage::pin_folder_chain(
      root, std::span(names).first(names.size() - 1),
      {gate_code::kParentLinkDenied, gate_code::kParentPinFailed, gate_code::kParentMetadataFailed, not_permitted}));
  PinnedOutputTarget pinned;
  pinned.pinned_folders = std::move(folders);
  pinned.file_name = std::string(file_name);
  pinned.target = parent + "/" + pinned.file_name;
  return pinned;
}

}  // namespace kavro::artifacts
