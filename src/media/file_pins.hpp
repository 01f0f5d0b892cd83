#pragma once
// The file routines every media operation shares: the digest of an open file, the folders held
// open from an authorised root down to an input, and the checked open of an input below them.
//
// Linux has no sharing modes that keep others from writing, moving or deleting an open file;
// folders are reached one name at a time from the folder above (openat, never following a link),
// each descriptor is checked to lie under the root, and the tools read the input through the
// descriptor that was digested, so a name swapped later cannot redirect them.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/unique_fd.hpp"
#include "private_storage/folder_chain.hpp"

namespace kavro::media {

// The SHA-256 of `fd` from its current position to its end, in 64 KiB reads, as 64 lower-case
// hexadecimal characters; the position is back at 0 afterwards. "MEDIA_CANCELLED" when `cancel`
// is set before a read, "MEDIA_READ_FAILED", "MEDIA_SEEK_FAILED".
std::expected<std::string, std::string> sha256_open_file(int fd, const std::atomic<bool>& cancel);

// The size limit of every media input.
inline constexpr std::uint64_t kMediaInputMaxBytes = 500'000'000;

using PinnedFolders = private_storage::PinnedFolders;

// Opens the canonical `root` and every folder from it down to the parent of `file_path`, each
// from the one above without following a link: "MEDIA_PARENT_UNAVAILABLE", "MEDIA_SCOPE_DENIED",
// "MEDIA_DIRECTORY_LINK_DENIED", "MEDIA_DIRECTORY_PIN_FAILED", and the codes of
// verify_handle_within_scope. On failure nothing stays open.
std::expected<PinnedFolders, std::string> pin_directory_chain(const std::string& root, const std::string& file_path);

// The codes an operation reports when it opens its input.
struct InputCodes {
  std::string_view unavailable;  // the file cannot be opened
  std::string_view metadata;     // its metadata cannot be read
  std::string_view size;         // not a regular file, empty or above the limit
};

struct OpenedInput {
  common::UniqueFd fd;
  std::uint64_t bytes = 0;
};

// An operation's input opened under the authorised root: the folders above it held open, and the
// checked file.
struct PinnedInput {
  PinnedFolders folders;
  OpenedInput file;
};

// `relative` resolved under `root` by the workspace's path rules (their refusals as they are),
// its folders pinned by pin_directory_chain, and the file opened in the last of them without
// following a link: it must lie under `root` (the codes of verify_handle_within_scope), have one
// hard link ("Archivo con enlaces múltiples bloqueado") and be a regular file of 1 to `max_bytes`
// bytes, else the operation's `codes`. A FIFO in its place is refused at once, never waited on.
std::expected<PinnedInput, std::string> open_pinned_input(const std::string& root, std::string_view relative,
                                                          std::uint64_t max_bytes, const InputCodes& codes);

// Reads at most `limit` bytes from the start of `fd` in one read, then rewinds. Each operation
// reports the two failures with its own codes.
enum class HeaderError { Read, Seek };
std::expected<std::string, HeaderError> read_header(int fd, std::size_t limit);

// `path` as the tools are handed it: invalid UTF-8 replaced.
std::string tool_path_text(const std::string& path);

}  // namespace kavro::media
