/*
 * Creates one file below an already held folder and returns its bytes only once they have been
 * read back equal. One descriptor serves for creating, checking, writing and reading, so the path
 * is never resolved again. The steps depend on their order: scope and link count are checked
 * before the first byte is written, and syncing comes before reading back.
 */
#include "artifacts/new_file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "local/file_handle.hpp"
#include "private_storage/handle_scope.hpp"

namespace kavro::artifacts {

std::expected<std::string, std::string> write_new_file_read_back(const PinnedOutputTarget& target,
                                                                 const std::string& root, std::string_view bytes,
                                                                 std::size_t read_limit, const NewFileCodes& codes,
                                                                 FailedWrite failed_write) {
  const auto fail = [](std::string_view code) { return std::unexpected(std::string(code)); };
  // O_EXCL makes the kernel refuse a name that is already taken, which leaves no gap between a
  // check and the creation. O_RDWR is needed because the same descriptor reads the file back.
  common::UniqueFd file(::openat(target.parent_fd(), target.file_name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    const int error = errno;
    const bool not_permitted = error == EACCES || error == EPERM || error == EROFS;
    return fail(not_permitted ? codes.create_not_permitted : codes.create_denied);
  }
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  if (!common::write_all(file.get(), bytes) || ::fsync(file.get()) != 0) {
    // The name is removed in the held parent, where this call created it.
    if (failed_write == FailedWrite::remove_file) (void)::unlinkat(target.parent_fd(), target.file_name.c_str(), 0);
    return fail(codes.write_failed);
  }
  // Writing leaves the position at the end, where a read would return nothing.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return fail(codes.seek_failed);
  auto read_back = local::read_up_to(file.get(), read_limit);
  if (!read_back) return fail(codes.read_failed);
  // `read_limit` has to be at least the size of `bytes`, since a shorter read never compares
  // equal.
  if (*read_back != bytes) return fail(codes.mismatch);
  return std::move(*read_back);
}

}  // namespace kavro::artifacts
