#pragma once
// Holding an open file or folder to its scope: the path where an open descriptor really lies,
// and whether that path lies inside the folder it was meant for. A symbolic link or a swapped
// folder on the way cannot redirect an access, because the check looks at the object actually
// opened, not at the name used to open it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::private_storage {

// The final path of the open descriptor `fd`, as the kernel reports it
// (/proc/self/fd/N): absolute, with every link resolved, bytes unchanged. Fails with
// "HANDLE_PATH_ERROR" when it cannot be read, is 32,768 bytes or longer, is not a path (a
// pipe or socket), or names an object that has been deleted (" (deleted)" suffix).
std::expected<std::filesystem::path, std::string> handle_final_path(int fd);

// Succeeds when the final path of `fd` lies within `scope`: the components of `scope` form a
// leading run of the components of the final path, each equal byte for byte ("reports"
// admits itself and everything below it, never a sibling "reports2"). Repeated and trailing
// separators and "." components do not count as components. The scope must be given in
// canonical form (as realpath gives it); a scope with a link, "..", another letter case or a
// relative form refuses every descriptor. Errors: "HANDLE_PATH_ERROR" (from
// handle_final_path) or "HANDLE_SCOPE_DENIED". The descriptor is neither closed nor changed.
std::expected<void, std::string> verify_handle_within_scope(int fd,
                                                            const std::filesystem::path& scope);

// The components of a path as compared above: "/" first for an absolute path, then every
// non-empty name other than ".".
std::vector<std::string_view> path_components(std::string_view path);

// True when the components of `scope` form a leading run of those of `path`.
bool path_within(std::string_view path, std::string_view scope);

// True when both paths have the same components.
bool same_path_components(std::string_view left, std::string_view right);

}  // namespace kavro::private_storage
