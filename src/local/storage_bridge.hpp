#pragma once
// What the workspace tools use of the private-storage area: link tests, the final path of an open
// descriptor and its scope test, and the secret detectors. The storage area owns these; this
// header is where the workspace code reaches them, so that only storage_bridge.cpp changes when
// the storage area's own functions take their place.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::local {

inline constexpr const char* kMultipleLinks = "Archivo con enlaces múltiples bloqueado";

// True when `path` is a symbolic link, or its own metadata (not following a final link) cannot
// be read.
bool path_is_reparse_point(const std::string& path);

// Succeeds when the open file has exactly one hard link; else kMultipleLinks.
std::expected<void, std::string> ensure_single_link_file(int fd);

// The path the open descriptor really designates, or "HANDLE_PATH_ERROR".
std::expected<std::string, std::string> handle_final_path(int fd);

// Succeeds when the descriptor's final path is `scope` or lies below it, component by
// component; else "HANDLE_PATH_ERROR" or "HANDLE_SCOPE_DENIED".
std::expected<void, std::string> verify_handle_within_scope(int fd, std::string_view scope);

// The secret detectors applied before text is handed on, stored or shown.
bool contains_secret_like_text(std::string_view text);
bool contains_secret_like_text_extended(std::string_view text);

}  // namespace kavro::local
