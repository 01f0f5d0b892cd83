#pragma once
// The file-level steps of the agent's writes and their undo inside an authorised root: the
// write-path rules, the folder hold, the checked replacement of a file's content, and the removal
// of a file that a write created.
#include "local/file_handle.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

inline constexpr std::size_t kMaxWritePathBytes = 1024;

// The absolute target for `relative` under `root`, or a Spanish refusal ("Ruta de escritura
// inválida", "Traversal bloqueado", "Ruta protegida", "La carpeta padre debe existir" (a folder on
// the way, the root included, is not there), "Enlace bloqueado", "Formato de escritura no
// permitido"). The target need not exist yet.
std::expected<std::string, std::string> agent_validate_write_path(const std::string& root,
                                                                  std::string_view relative);

// Open folders from the root down to the target's parent, root first; closed when destroyed.
struct FolderHold {
  std::vector<FileHandle> folders;
};

// Opens and holds every folder from `root` to the parent of `relative`, without following links;
// "La carpeta padre debe existir" (a folder on the way, the root included, is not there),
// "Enlace bloqueado" (a link on the way, or one whose entry cannot be looked at),
// "No se pudo bloquear carpeta", or the scope codes.
std::expected<FolderHold, std::string> agent_pin_parent_folders(const std::string& root,
                                                                std::string_view relative);

// Replaces the content of `target` (below `root`) with `content`. With `create` the file must not
// exist; otherwise it must exist, have one link, and its current bytes must hash to
// `expected_hash`. The new content goes to a new file beside the target that replaces it by a
// rename only once it is complete and on disk, so a failure at any step leaves the file whole.
std::expected<void, std::string> agent_write_file_checked(
    const std::string& root, const std::string& target, std::string_view content, bool create,
    const std::optional<std::string>& expected_hash);

// Removes `target`, which a write created, only while its bytes still hash to `expected_hash`.
std::expected<void, std::string> agent_undo_created_file(const std::string& root,
                                                         const std::string& target,
                                                         std::string_view expected_hash);

// True when nothing is at `folder` any more, or something that is not a folder: a folder that was
// deleted or moved away.
bool folder_is_gone(const std::string& folder);

// True when the stored folder text, authorised again, names `candidate`.
bool workspace_root_matches(std::optional<std::string> stored, std::string_view candidate);

}  // namespace kavro::local
