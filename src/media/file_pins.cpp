/*
 * Opens media inputs so that the file checked is the file later read, and offers the digest and
 * header reads that work on such a descriptor. open_pinned_input resolves the path, pins its
 * folders and then opens the file relative to the last of them. Both reading functions rewind on
 * success, so they can follow one another, or precede a tool, on the same descriptor.
 */
#include "media/file_pins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/path_rules.hpp"
#include "media/media_codes.hpp"
#include "private_storage/folder_chain.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::media {
namespace {

using common::UniqueFd;

using common::fail;

constexpr std::size_t kDigestChunk = 65'536;

// Opens `path` (inside the last folder of `pins`) for reading without following a link, and checks
// it as open_pinned_input says.
std::expected<OpenedInput, std::string> open_media_input(const PinnedFolders& pins, const std::string& path,
                                                         const std::string& root, std::uint64_t max_bytes,
                                                         const InputCodes& codes) {
  const std::string name = std::filesystem::path(path).filename().string();
  const int folder = pins.empty() ? AT_FDCWD : pins.back().get();
  struct stat seen {};
  // Taken before the open so that the identity comparison below notices a file swapped in between
  // the two calls.
  if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return fail(codes.unavailable);
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // With O_NOFOLLOW, ELOOP means the name is a symbolic link, which is reported like any other
  // non-regular file.
  if (!fd) return fail(errno == ELOOP ? codes.size : codes.unavailable);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail(codes.metadata);
  // A folder is refused by its kind before its link count (a folder always has several).
  if (!private_storage::same_object(seen, opened) || !S_ISREG(opened.st_mode)) return fail(codes.size);
  KAVRO_TRY(private_storage::verify_handle_within_scope(fd.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(fd.get()));
  // The sign is tested first, so the cast only sees positive sizes.
  if (opened.st_size <= 0 || static_cast<std::uint64_t>(opened.st_size) > max_bytes) {
    return fail(codes.size);
  }
  // Non-blocking mode was needed only for the open; the other status flags are kept.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(codes.unavailable);
  return OpenedInput{std::move(fd), static_cast<std::uint64_t>(opened.st_size)};
}

}  // namespace

std::expected<std::string, std::string> sha256_open_file(int fd, const std::atomic<bool>& cancel) {
  common::Sha256Stream digest;
  std::array<char, kDigestChunk> chunk;
  for (;;) {
    // Cancellation is noticed between chunks, so a read in progress finishes first.
    if (cancel.load()) return fail(code::kCancelled);
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(code::kReadFailed);
    }
    if (got == 0) break;
    digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(code::kSeekFailed);
  return digest.finish_hex();
}

std::expected<PinnedFolders, std::string> pin_directory_chain(const std::string& root, const std::string& file_path) {
  return private_storage::pin_parent_chain(
      root, file_path,
      {code::kParentUnavailable, code::kScopeDenied,
       // An opened folder that cannot be looked at is refused as one that cannot be examined.
       {code::kDirectoryLinkDenied, code::kDirectoryPinFailed, code::kDirectoryLinkDenied}});
}

std::expected<PinnedInput, std::string> open_pinned_input(const std::string& root, std::string_view relative,
                                                          std::uint64_t max_bytes, const InputCodes& codes) {
  auto path = KAVRO_TRY(local::resolve_workspace_path(root, relative));
  auto folders = KAVRO_TRY(pin_directory_chain(root, path));
  auto file = KAVRO_TRY(open_media_input(folders, path, root, max_bytes, codes));
  // The folder descriptors move into the result with the file, so they stay open as long as the
  // caller keeps it.
  return PinnedInput{std::move(folders), std::move(file)};
}

std::expected<std::string, HeaderError> read_header(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  ssize_t got = -1;
  do {
    got = ::read(fd, bytes.data(), limit);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(HeaderError::Read);
  // A file shorter than `limit` yields a shorter string, without the zero padding, and an empty
  // one yields an empty string.
  bytes.resize(static_cast<std::size_t>(got));
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(HeaderError::Seek);
  return bytes;
}

std::string tool_path_text(const std::string& path) { return common::utf8_lossy(path); }

}  // namespace kavro::media
