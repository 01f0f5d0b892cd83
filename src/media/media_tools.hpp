#pragma once
// Finding the one ffmpeg and ffprobe this program runs, proving them unchanged, and the command
// that starts one of them.
//
// The tools are run only from their pinned folder (Debian's /usr/bin), only while their digests
// equal the ones the build compiled in, and always through the very descriptor that was digested
// (the program started is that open file, not whatever the name holds by then). The folder and
// each of its ancestors must not be a symbolic link. Nothing is cached: every use locates and
// digests both tools again.
#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include "common/unique_fd.hpp"
#include "media/tool_identity.hpp"

namespace kavro::media {

struct MediaTools {
  std::string ffmpeg;   // absolute path in the pinned folder
  std::string ffprobe;
  common::UniqueFd ffmpeg_fd;   // the digested executables, open for reading
  common::UniqueFd ffprobe_fd;
};

// Locates and digests the tools of `identity`. Errors: "BLOCKED_MEDIA_TOOL_LINK" (the folder, an
// ancestor or a tool's entry is missing, unreadable or a link), "BLOCKED_MEDIA_TOOL_NOT_INSTALLED_AT_PINNED_PATH"
// (a tool cannot be opened), "MEDIA_TOOL_METADATA_FAILED", "BLOCKED_MEDIA_TOOL_HASH_MISMATCH" (not
// a regular file, or another digest), and those of sha256_open_file.
std::expected<MediaTools, std::string> locate_media_tools_of(const PinnedIdentity& identity,
                                                             const std::atomic<bool>& cancel);

// The tools the build compiled in.
std::expected<MediaTools, std::string> locate_media_tools(const std::atomic<bool>& cancel);

// A prepared tool command: the program (by its open descriptor), its arguments, an empty
// environment and the tool's folder as working folder, plus the input descriptors the program
// reads.
struct MediaToolCommand {
  std::string program;
  int program_fd = -1;  // borrowed from MediaTools, which outlives the run
  std::vector<std::string> args;
  std::string cwd;
  std::vector<int> inherited_fds;
};

enum class MediaTool { Ffmpeg, Ffprobe };

// A command for one of the located tools, with no arguments yet.
MediaToolCommand media_tool_command(const MediaTools& tools, MediaTool tool);

// The path text by which a tool reads the open input descriptor `fd`: the descriptor is handed to
// the tool as its descriptor 3, so the tool opens exactly the file that was checked and digested.
std::string inherited_input_path(MediaToolCommand& command, int fd);

}  // namespace kavro::media
