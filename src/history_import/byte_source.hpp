#pragma once
// A stream of bytes read in pieces: a file, or one entry of a ZIP as it expands.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "history_import/import_failure.hpp"

struct zip_file;

namespace kavro::history_import {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end.
  virtual std::expected<std::size_t, ImportFailure> read(char* buffer, std::size_t size) = 0;
};

// A file held open by its owner (who keeps it open while this is read), read from its start.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(int fd) : fd_(fd) {}
  std::expected<std::size_t, ImportFailure> read(char* buffer, std::size_t size) override;

 private:
  int fd_;
  std::uint64_t offset_ = 0;
};

// One ZIP entry as it expands; more than `limit` bytes (what the entry recorded, within the
// export's limit) is refused as ZipTooLarge, so an entry that lies about its size stops there.
class ZipEntryByteSource final : public ByteSource {
 public:
  ZipEntryByteSource(zip_file* file, std::uint64_t limit) : file_(file), limit_(limit) {}
  ~ZipEntryByteSource() override;
  ZipEntryByteSource(const ZipEntryByteSource&) = delete;
  ZipEntryByteSource& operator=(const ZipEntryByteSource&) = delete;
  std::expected<std::size_t, ImportFailure> read(char* buffer, std::size_t size) override;

 private:
  zip_file* file_;
  std::uint64_t limit_;
  std::uint64_t read_ = 0;
};

}  // namespace kavro::history_import
