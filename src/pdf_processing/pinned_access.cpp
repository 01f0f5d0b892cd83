/*
 * Opens the source files a job reads and hashes them, with each check made on the open descriptor
 * and not on the name alone. A file is looked at by name, opened, checked for type, place and link
 * count, and then compared with the first look. The descriptor returned is the one to hash, since
 * opening the name again could reach another object.
 */
#include "pdf_processing/pinned_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "pdf_processing/pdf_codes.hpp"
#include "private_storage/folder_chain.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::pdf_processing {
namespace {

using common::UniqueFd;

using common::fail;

}  // namespace

std::expected<UniqueFd, std::string> pdf_open_source_file_at(int folder_fd, const std::string& name,
                                                             const std::filesystem::path& root) {
  struct stat seen {};
  // This look at the name before the open is what the comparison at the end needs; without it a
  // replaced file would go unnoticed.
  if (::fstatat(folder_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(seen.st_mode)) {
    return fail(code::kLinkDenied);
  }
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  UniqueFd file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // ELOOP means that a link took the name after the look above, so it gets the same code as a link
  // seen there.
  if (!file) return fail(errno == ELOOP ? code::kLinkDenied : code::kFileUnavailable);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return fail(code::kFileUnavailable);
  // F_SETFL replaces the whole set of status flags, so they are read first and only O_NONBLOCK is
  // cleared.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(code::kFileUnavailable);
  }
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  struct stat checked {};
  if (::fstat(file.get(), &checked) != 0) return fail(code::kMetadataUnavailable);
  if (!private_storage::same_object(seen, checked)) return fail(code::kLinkDenied);
  return file;
}

std::expected<UniqueFd, std::string> pdf_open_source_file(const std::filesystem::path& path,
                                                          const std::filesystem::path& root) {
  return pdf_open_source_file_at(AT_FDCWD, path.string(), root);
}

std::expected<PinnedFolders, std::string> pdf_pin_parent_chain(const std::filesystem::path& root,
                                                                const std::filesystem::path& path) {
  return private_storage::pin_parent_chain(
      root, path,
      {code::kParentRequired, code::kScopeDenied,
       {code::kParentLinkDenied, code::kParentPinFailed, code::kParentMetadataFailed}});
}

std::expected<std::string, std::string> pdf_hash_source(int fd, const std::atomic<bool>& cancel,
                                                        common::WaitClock& clock) {
  const auto start = clock.now();
  common::Sha256Stream digest;
  std::array<char, kHashChunkBytes> chunk;
  for (;;) {
    if (cancel.load()) return fail(code::kCancelledBeforeDispatch);
    // The time is tested between reads, so a file that takes exactly 30 s still goes on.
    if (clock.now() - start > kHashTimeLimit) return fail(code::kSourceHashTimeout);
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      // An interrupted read consumed nothing; trying again passes the cancel and time tests first.
      if (errno == EINTR) continue;
      return fail(code::kReadFailed);
    }
    if (got == 0) return digest.finish_hex();
    digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace kavro::pdf_processing
