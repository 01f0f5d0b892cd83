#include "private_storage/folder_chain.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::private_storage {
namespace {

using common::fail;
using common::UniqueFd;

// Opens one folder of a chain: `parent_fd` is the folder held above it (AT_FDCWD for the root,
// whose `name` is then its whole path); `path` is its full path, looked at without following a
// link.
std::expected<UniqueFd, std::string> pin_folder(int parent_fd, const std::string& name, const std::filesystem::path& path,
                                                const std::filesystem::path& root, const FolderPinCodes& codes) {
  struct stat seen {};
  const std::filesystem::path own = common::without_trailing_separators(path);
  if (::lstat(own.c_str(), &seen) != 0 || S_ISLNK(seen.st_mode)) return fail(codes.link_denied);
  UniqueFd folder(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    if (error == ELOOP) return fail(codes.link_denied);
    const bool refused = error == EACCES || error == EPERM;
    return fail(refused && !codes.not_permitted.empty() ? codes.not_permitted : codes.pin_failed);
  }
  KAVRO_TRY(verify_handle_within_scope(folder.get(), root));
  struct stat opened {};
  if (::fstat(folder.get(), &opened) != 0) return fail(codes.metadata_failed);
  // A link or another folder put in its place between the look and the open.
  if (!same_object(seen, opened)) return fail(codes.link_denied);
  return folder;
}

}  // namespace

std::expected<PinnedFolders, std::string> pin_folder_chain(const std::filesystem::path& root,
                                                           std::span<const std::string_view> names,
                                                           const FolderPinCodes& codes) {
  PinnedFolders pins;
  pins.reserve(names.size() + 1);
  auto first = KAVRO_TRY(pin_folder(AT_FDCWD, root.native(), root, root, codes));
  pins.push_back(std::move(first));
  std::filesystem::path reached = root;
  for (const std::string_view name : names) {
    reached /= name;
    // On a failure the pins kept so far close here.
    auto next = KAVRO_TRY(pin_folder(pins.back().get(), std::string(name), reached, root, codes));
    pins.push_back(std::move(next));
  }
  return pins;
}

std::expected<PinnedFolders, std::string> pin_parent_chain(const std::filesystem::path& root,
                                                           const std::filesystem::path& file,
                                                           const ParentChainCodes& codes) {
  const std::filesystem::path own = common::without_trailing_separators(file);
  if (!own.has_relative_path() || !own.has_parent_path()) return fail(codes.parent_missing);
  const std::filesystem::path parent = own.parent_path();
  if (!path_within(parent.native(), root.native())) return fail(codes.scope_denied);
  const auto parent_parts = path_components(parent.native());
  const std::span<const std::string_view> below =
      std::span(parent_parts).subspan(path_components(root.native()).size());
  for (const std::string_view name : below) {
    if (name == "..") return fail(codes.scope_denied);
  }
  return pin_folder_chain(root, below, codes.folders);
}

}  // namespace kavro::private_storage
