#pragma once
// The one guarded way to read a small text file inside an authorised root.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::local {

inline constexpr std::size_t kMaxTextFileBytes = 262144;

// The extension of a file name as the text reads see it: the text after the last '.', when
// something precedes that dot; empty otherwise.
std::string_view file_name_extension(std::string_view name);

// The whole text of `relative` under `root`, or the first refusal: the path codes, then
// "FORMAT_NOT_SUPPORTED", "READ_FAILED", "HANDLE_PATH_ERROR", "HANDLE_SCOPE_DENIED",
// "Archivo con enlaces múltiples bloqueado", "FILE_SIZE_LIMIT", "FILE_SIZE_OR_BINARY_DENIED",
// "UTF8_REQUIRED", "SENSITIVE_CONTENT_BLOCKED".
std::expected<std::string, std::string> workspace_read_text_file(const std::string& root,
                                                                 std::string_view relative);

// The same read and refusals for `relative` when its folder is already open as `folder`, a
// descriptor reached through resolve_workspace_path inside `root`: the folder's names are not
// resolved again, its last name is opened beneath the descriptor, and the opened file must still
// lie inside `root`. For walks that read many files of one folder.
std::expected<std::string, std::string> workspace_read_folder_entry(const std::string& root, int folder,
                                                                    std::string_view relative);

// The same for a walk of the folder that has just read the entry's own metadata (not following a
// link) and found it neither a link nor a folder: the entry is not looked up again. Should it
// have become a link since, the open refuses it ("READ_FAILED").
std::expected<std::string, std::string> workspace_read_walked_entry(const std::string& root, int folder,
                                                                    std::string_view relative);

}  // namespace kavro::local
