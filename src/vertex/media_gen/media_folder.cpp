/*
 * Walks from the storage root to "media" to the chat's folder, opening each level relative to the
 * descriptor of the one above, and returns the last descriptor with its path. The chat id is
 * checked first because it becomes a folder name.
 */
#include "vertex/media_gen/media_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "vertex/media_gen/media_names.hpp"
#include "vertex/media_gen/media_texts.hpp"

namespace kavro::vertex::media_gen {
namespace {

using common::fail;
using common::UniqueFd;

constexpr mode_t kFolderMode = 0700;
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `name` inside `parent`, making it first when it is missing.
std::expected<UniqueFd, std::string> open_or_make_folder(int parent, const std::string& name) {
  // An existing name is accepted whatever it is; the checks below sort out links, and O_DIRECTORY
  // rejects a plain file.
  if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(text::kFolderNotPrepared);
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
    return fail(text::kStorageRefused);
  }
  // O_NOFOLLOW repeats the link test at the moment of opening, in case the name was replaced after
  // fstatat.
  UniqueFd folder(::openat(parent, name.c_str(), kFolderOpenFlags));
  if (!folder) return fail(errno == ELOOP ? text::kStorageRefused : text::kFolderNotPrepared);
  return folder;
}

}  // namespace

std::expected<MediaFolder, std::string> prepare_media_folder(const std::filesystem::path& root, std::string_view chat) {
  if (!is_media_chat_id(chat)) return fail(text::kChatInvalid);
  // The root itself is looked at, never what a link there designates.
  const std::filesystem::path own_root = common::without_trailing_separators(root);
  // With a trailing slash the system would resolve a link at this name, hence the stripped path.
  // Unlike the folders below, the root is not created.
  if (common::path_is_reparse_point(own_root)) return fail(text::kStorageRefused);
  UniqueFd root_fd(::open(own_root.c_str(), kFolderOpenFlags));
  if (!root_fd) return fail(errno == ELOOP ? text::kStorageRefused : text::kFolderNotPrepared);
  const UniqueFd media = KAVRO_TRY(open_or_make_folder(root_fd.get(), std::string(kMediaFolderName)));
  const std::string chat_name(chat);
  UniqueFd folder = KAVRO_TRY(open_or_make_folder(media.get(), chat_name));
  return MediaFolder{std::move(folder), own_root / kMediaFolderName / chat_name};
}

}  // namespace kavro::vertex::media_gen
