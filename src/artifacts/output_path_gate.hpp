#pragma once
// The one gate every new file written for the user passes: a path relative to an authorised
// folder is refused when it could leave the folder, touch a protected name, pass through a link
// or carry the wrong extension; otherwise every folder from the root down to the target's parent
// is opened and held, each checked through its own descriptor, and handed to the caller.
//
// On Linux a held folder can still be renamed by another program; what the descriptors give is
// that the caller creates its file relative to the held parent (`openat`), so no rename or link
// swapped in on the way can redirect the write.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"

namespace kavro::artifacts {

// The gate's refusals. They keep the DOCX prefix for every kind of output.
namespace gate_code {
inline constexpr std::string_view kPathDenied = "DOCX_PATH_DENIED";
inline constexpr std::string_view kExtensionRequired = "DOCX_EXTENSION_REQUIRED";
inline constexpr std::string_view kParentDirectoryRequired = "DOCX_PARENT_DIRECTORY_REQUIRED";
inline constexpr std::string_view kParentLinkDenied = "DOCX_PARENT_LINK_DENIED";
inline constexpr std::string_view kParentPinFailed = "DOCX_PARENT_PIN_FAILED";
inline constexpr std::string_view kParentMetadataFailed = "DOCX_PARENT_METADATA_FAILED";
}  // namespace gate_code

inline constexpr std::size_t kOutputRelativePathMaxBytes = 2048;

// Said when the chosen folder does not let this user enter it or create a file there (no
// permission, a read-only file system), where a code or a taken name would be the wrong thing to
// tell.
inline constexpr std::string_view kFolderNotWritableText = "Sin permiso de escritura en la carpeta elegida";

// Who reads the refusals. An operation's refusals are the codes above, kept in its record; a
// place the person chose in a save dialog is refused in the person's words where the person can
// act on them: a folder of the chain whose rights refuse this user gives kFolderNotWritableText.
enum class RefusalReader { records, person };

// Where a new file goes, with the folders that lead to it held open.
struct PinnedOutputTarget {
  std::string target;     // the canonical parent folder joined with the file name
  std::string file_name;  // the last part of the relative path
  // The root first, then each folder below it down to the target's parent. Closed when the
  // result goes, so a caller keeps it until its file is written and read back.
  std::vector<common::UniqueFd> pinned_folders;

  // The held parent folder, in which the caller creates the file by `file_name`.
  int parent_fd() const { return pinned_folders.back().get(); }
};

// Places a new file `relative` (1 to 2,048 bytes, "/" between parts) under the authorised
// `root` (canonical, used as given) with the extension `extension` (without the dot; one of md,
// pdf, svg, txt, png, jpg, wav, docx, xlsx, pptx, json, jpeg, webp, compared case-sensitively).
// Errors: the gate codes above, the codes of `local::resolve_workspace_path` for the parent
// folder ("PATH_DENIED", "LINK_DENIED", "PATH_UNAVAILABLE", "SCOPE_DENIED") and those of
// `private_storage::verify_handle_within_scope` for a held folder ("HANDLE_PATH_ERROR",
// "HANDLE_SCOPE_DENIED"). Nothing is created, and after a refusal nothing stays open. For the
// person (`reader`), a folder that refuses this user is kFolderNotWritableText in place of
// "DOCX_PARENT_PIN_FAILED".
std::expected<PinnedOutputTarget, std::string> artifact_output_path_validate(
    const std::string& root, std::string_view relative, std::string_view extension,
    RefusalReader reader = RefusalReader::records);

}  // namespace kavro::artifacts
