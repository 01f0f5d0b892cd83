/*
 * Turns a pinned folder and two expected digests into open descriptors for ffmpeg and ffprobe,
 * then into commands that borrow them. The folder chain is checked before either tool is opened,
 * and both tools must pass before a MediaTools is returned. A command holds plain descriptor
 * numbers, so the MediaTools and the input have to stay open until the run ends.
 */
#include "media/media_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/file_pins.hpp"
#include "media/media_codes.hpp"

namespace kavro::media {
namespace {

using common::UniqueFd;

using common::fail;

// The folder and every ancestor up to "/" must be real folders, not links.
bool folder_chain_is_plain(const std::filesystem::path& folder) {
  // For /usr/bin this checks /usr/bin, /usr and /, and stops at the root because it has no
  // relative part. lstat is needed since stat would follow a link and hide it.
  std::filesystem::path current = folder;
  while (true) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) return false;
    if (!current.has_relative_path()) return true;
    current = current.parent_path();
  }
}

std::expected<UniqueFd, std::string> open_tool(const std::filesystem::path& path, std::string_view expected,
                                               const std::atomic<bool>& cancel) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || S_ISLNK(seen.st_mode)) return fail(code::kToolLink);
  // O_NOFOLLOW refuses a link put in place after the lstat, and O_NONBLOCK keeps the open from
  // hanging on a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(code::kToolNotInstalled);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail(code::kToolMetadataFailed);
  // The type is taken from the open descriptor, not from the earlier lstat, so it belongs to the
  // file that is digested next.
  if (!S_ISREG(opened.st_mode)) return fail(code::kToolHashMismatch);
  auto digest = KAVRO_TRY(sha256_open_file(fd.get(), cancel));
  if (expected.size() != 64 || digest != expected) return fail(code::kToolHashMismatch);
  return fd;
}

}  // namespace

std::expected<MediaTools, std::string> locate_media_tools_of(const PinnedIdentity& identity,
                                                             const std::atomic<bool>& cancel) {
  const std::filesystem::path folder(identity.folder);
  // A relative folder is refused first; the walk up to the root relies on an absolute path.
  if (!folder.is_absolute() || !folder_chain_is_plain(folder)) return fail(code::kToolLink);
  MediaTools tools;
  tools.ffmpeg = (folder / "ffmpeg").string();
  tools.ffprobe = (folder / "ffprobe").string();
  auto ffmpeg = KAVRO_TRY(open_tool(tools.ffmpeg, identity.ffmpeg_sha256, cancel));
  auto ffprobe = KAVRO_TRY(open_tool(tools.ffprobe, identity.ffprobe_sha256, cancel));
  // If the second tool fails, the first descriptor is closed by its UniqueFd on the early return.
  tools.ffmpeg_fd = std::move(ffmpeg);
  tools.ffprobe_fd = std::move(ffprobe);
  return tools;
}

std::expected<MediaTools, std::string> locate_media_tools(const std::atomic<bool>& cancel) {
  return locate_media_tools_of(compiled_tool_identity(), cancel);
}

MediaToolCommand media_tool_command(const MediaTools& tools, MediaTool tool) {
  MediaToolCommand command;
  const bool ffmpeg = tool == MediaTool::Ffmpeg;
  command.program = ffmpeg ? tools.ffmpeg : tools.ffprobe;
  command.program_fd = ffmpeg ? tools.ffmpeg_fd.get() : tools.ffprobe_fd.get();
  const std::filesystem::path parent = std::filesystem::path(command.program).parent_path();
  command.cwd = parent.empty() ? "." : parent.string();
  return command;
}

std::string inherited_input_path(MediaToolCommand& command, int fd) {
  command.inherited_fds.push_back(fd);
  // Numbering follows the order of the pushes: the first input has size 1 after its push and
  // becomes /proc/self/fd/3, a second would become /proc/self/fd/4.
  return "/proc/self/fd/" + std::to_string(2 + command.inherited_fds.size());
}

}  // namespace kavro::media
