/*
 * Builds and reads ZIP containers through libzip, in memory only. Writing adds each entry to an
 * archive laid over a memory source, closes the archive so that the container is produced, and
 * only then reads the bytes back from that source. Reading opens an archive over the caller's
 * bytes, finds an entry's index by name and inflates it under a limit. On both sides a successful
 * libzip call passes the source on to the archive, while a failed one leaves it to be freed here.
 */
#include "artifacts/zip_memory.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

namespace kavro::artifacts {
namespace {

constexpr zip_uint32_t kCompressionLevel = 6;
// A DOS date is (year - 1980) << 9 | month << 5 | day, here 0 + 32 + 1 = 33.
constexpr zip_uint16_t kDosDate = 33;  // 1980-01-01
constexpr zip_uint16_t kDosTime = 0;   // 00:00:00
constexpr zip_uint32_t kUnixMode = S_IFREG | 0600;

struct SourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceCloser>;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The entry's bytes are not copied: libzip reads them when the archive is closed, so they must
// stay alive until then. A name already in the archive makes zip_file_add fail.
bool add_entry(zip_t* archive, const ZipEntryInput& entry) {
  zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
  if (data == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, std::string(entry.name).c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(data);
    return false;
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // Without a set time libzip would record the current one, and equal entries would give different
  // bytes. The Unix mode sits in the upper 16 bits of the attributes: octal 0100600 is 0x8180 and
  // becomes 0x81800000.
  return zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kCompressionLevel) == 0 &&
         zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) == 0 &&
         zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kUnixMode << 16) == 0;
}

// The bytes the closed archive left in its in-memory source.
std::optional<std::string> source_bytes(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
  if (zip_source_open(source) != 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  std::size_t filled = 0;
  // A read may return less than asked; an error or an early end leaves filled short, and the
  // partial bytes are dropped.
  while (filled < bytes.size()) {
    const zip_int64_t got = zip_source_read(source, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  zip_source_close(source);
  if (filled != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> zip_write_entries(const std::vector<ZipEntryInput>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  Source source(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  // The archive takes a reference of its own, so the bytes outlive its closing.
  zip_source_keep(source.get());
  Archive archive(zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!archive) {
    // The failed open did not take the extra reference, so it is given back here; the Source gives
    // back the other.
    zip_source_free(source.get());
    return std::nullopt;
  }
  for (const ZipEntryInput& entry : entries) {
    if (!add_entry(archive.get(), entry)) return std::nullopt;
  }
  // After a failed close the archive still exists and its deleter discards it. A successful close
  // has already freed it, so it must be released or it would be freed twice.
  if (zip_close(archive.get()) != 0) return std::nullopt;
  archive.release();
  return source_bytes(source.get());
}

// Inside ZipMemoryReader the name Archive means this struct, not the alias above.
struct ZipMemoryReader::Archive {
  zip_t* archive = nullptr;
  ~Archive() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Archive to delete it.
ZipMemoryReader::ZipMemoryReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipMemoryReader::ZipMemoryReader(ZipMemoryReader&&) noexcept = default;
ZipMemoryReader& ZipMemoryReader::operator=(ZipMemoryReader&&) noexcept = default;
ZipMemoryReader::~ZipMemoryReader() = default;

std::optional<ZipMemoryReader> ZipMemoryReader::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // No extra reference is kept, unlike in writing: the archive takes the only one and frees it
  // when discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  auto owned = std::make_unique<Archive>();
  owned->archive = archive;
  return ZipMemoryReader(std::move(owned));
}

std::uint64_t ZipMemoryReader::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<std::uint64_t> ZipMemoryReader::find(const std::string& name) const {
  // ZIP_FL_ENC_RAW compares the stored name bytes without converting their encoding, and case
  // counts.
  const zip_int64_t index = zip_name_locate(archive_->archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::optional<std::uint64_t> ZipMemoryReader::recorded_size(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  return stat.size;
}

std::expected<std::string, ZipMemoryReader::ReadError> ZipMemoryReader::read(std::uint64_t index,
                                                                              std::size_t limit) const {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_->archive, index, 0));
  if (!entry) return std::unexpected(ReadError::Unreadable);
  std::string bytes;
  // The recorded size, within the limit, is taken at once: a buffer that doubles as it fills
  // asks the system for fresh pages at every step, which costs more than the inflating.
  if (const auto recorded = recorded_size(index)) {
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*recorded, limit + 1)));
  }
  char buffer[65'536];
  // With a limit of 10, a 25-byte entry is read up to 11 bytes and refused, since 11 > 10. An
  // entry of exactly 10 leaves room for 1, and the read that then returns 0 is needed: libzip
  // compares the CRC at the end of the data.
  while (true) {
    // One byte past the limit tells an entry larger than allowed, whatever it claims.
    const std::size_t room = limit + 1 - bytes.size();
    const zip_int64_t got = zip_fread(entry.get(), buffer, std::min(room, sizeof buffer));
    if (got < 0) return std::unexpected(ReadError::Unreadable);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return std::unexpected(ReadError::TooLarge);
  }
  return bytes;
}

}  // namespace kavro::artifacts
