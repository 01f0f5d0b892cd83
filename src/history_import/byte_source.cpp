/*
 * Reads files and ZIP entries piece by piece behind one interface, each source keeping its own
 * count of bytes read.
 */
#include "history_import/byte_source.hpp"

#include <cerrno>

#include <unistd.h>
#include <zip.h>

namespace kavro::history_import {

std::expected<std::size_t, ImportFailure> FileByteSource::read(char* buffer, std::size_t size) {
  for (;;) {
    // pread takes an explicit offset and leaves the descriptor's shared position alone; a call
    // interrupted by a signal is repeated.
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset_));
    if (got >= 0) {
      offset_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) return std::unexpected(ImportFailure::Unreadable);
  }
}

ZipEntryByteSource::~ZipEntryByteSource() {
  // The source owns the entry handle and closes it.
  if (file_ != nullptr) zip_fclose(file_);
}

std::expected<std::size_t, ImportFailure> ZipEntryByteSource::read(char* buffer, std::size_t size) {
  const zip_int64_t got = zip_fread(file_, buffer, size);
  // libzip refuses a entry whose data does not match its checksum, or is cut short.
  if (got < 0) return std::unexpected(ImportFailure::Unreadable);
  read_ += static_cast<std::uint64_t>(got);
  // Exactly the limit is allowed; one byte more fails.
  if (read_ > limit_) return std::unexpected(ImportFailure::ZipTooLarge);
  return static_cast<std::size_t>(got);
}

}  // namespace kavro::history_import
