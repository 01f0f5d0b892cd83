#pragma once
// ZIP containers built and read in memory, with the fixed entry settings of every package the
// document writers make: deflate at level 6, dated 1980-01-01 00:00:00, a regular file with
// permissions 0600, no comment, no encryption, no ZIP64 records. The same entries in the same
// order always give the same bytes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::artifacts {

struct ZipEntryInput {
  std::string_view name;
  std::string_view data;
};

// The container of `entries`, in their order; nothing when the writer fails.
std::optional<std::string> zip_write_entries(const std::vector<ZipEntryInput>& entries);

// A container opened over bytes that the caller keeps alive while the reader is used.
class ZipMemoryReader {
 public:
  // Nothing when the bytes are not a readable ZIP container.
  static std::optional<ZipMemoryReader> open(std::string_view bytes);

  ZipMemoryReader(ZipMemoryReader&&) noexcept;
  ZipMemoryReader& operator=(ZipMemoryReader&&) noexcept;
  ~ZipMemoryReader();

  std::uint64_t entry_count() const;
  // The index of the entry named exactly `name`.
  std::optional<std::uint64_t> find(const std::string& name) const;
  // The uncompressed size the entry records.
  std::optional<std::uint64_t> recorded_size(std::uint64_t index) const;

  enum class ReadError { Unreadable, TooLarge };
  // The entry's bytes, reading at most `limit` + 1 (TooLarge beyond `limit`); a read error or a
  // CRC that does not match at the end of the entry is Unreadable.
  std::expected<std::string, ReadError> read(std::uint64_t index, std::size_t limit) const;

 private:
  struct Archive;
  explicit ZipMemoryReader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
};

}  // namespace kavro::artifacts
