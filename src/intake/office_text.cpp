/*
 * Turns an Office package into bounded plain text by opening it as a ZIP archive, choosing the
 * parts for its format and passing each part's XML to office_xml_append_text. The memory and
 * descriptor entry points differ only in how they open the archive; both then run extract, which
 * applies the limits and the cancel flag. Openers report failure as a null archive, which extract
 * or the entry counter turns into the refusal text. Archives are opened read-only and closed by
 * their owning pointers.
 */
#include "intake/office_text.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "intake/office_xml.hpp"
#include "records/orderings.hpp"

namespace kavro::intake {
namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

// Discarding closes the archive without writing anything back, and also releases the source or
// descriptor the archive took over.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The 0 passed as the free flag leaves the buffer with the caller, so `package` must stay alive
// and unchanged as long as the archive is in use.
Archive open_bytes(std::string_view package) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  // A successful open hands the source to the archive; after a failed one it is still ours and
  // would leak without this call.
  if (archive == nullptr) zip_source_free(source);
  zip_error_fini(&error);
  return Archive(archive);
}

// The archive of an open file, through a descriptor of its own that the reader closes.
Archive open_file(int fd) {
  // The duplicate lets libzip close its descriptor while the caller's stays open. Both share one
  // file offset, so reading here can move the caller's position.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  int error = 0;
  zip_t* archive = zip_fdopen(own, ZIP_RDONLY, &error);
  if (archive == nullptr) ::close(own);
  return Archive(archive);
}

// The parts to read for `format`, in reading order, or the refusal.
std::expected<std::vector<std::string>, std::string> part_list(zip_t* archive, std::string_view format) {
  // The name is not looked up here, so a package without it fails later in read_part as an
  // unavailable part, not as a document without content.
  if (format == "docx") return std::vector<std::string>{"word/document.xml"};
  if (format != "xlsx" && format != "pptx") return fail(kOfficeFormatUnsupportedText);
  // The cast relies on extract having refused a null archive, and the reserve below on its limit
  // of 1,000 entries.
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  std::vector<std::string> entries;
  entries.reserve(count);
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, i, 0);
    if (name != nullptr) entries.emplace_back(name);
  }
  std::vector<std::string> parts;
  if (format == "xlsx") {
    parts = office_xlsx_parts(entries);
    // Plain byte order puts xl/sharedStrings.xml before the worksheets, since 's' sorts below 'w',
    // and sheet10.xml before sheet2.xml.
    std::sort(parts.begin(), parts.end());
  } else {
    parts = office_pptx_slide_parts(entries);
    std::stable_sort(parts.begin(), parts.end(),
                     [](const std::string& a, const std::string& b) { return records::slide_part_before(a, b); });
  }
  if (parts.empty()) return fail(kOfficeNoContentText);
  return parts;
}

// The bytes of one part, within the part limit.
std::expected<std::string, std::string> read_part(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return fail(kOfficePartUnavailableText);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return fail(kOfficePartUnavailableText);
  Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!entry) return fail(kOfficePartUnavailableText);
  // A declared size over the limit is refused before the buffer is allocated. The declaration may
  // be absent or wrong, so the bytes actually read are counted as well.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kOfficePartMaxBytes) return fail(kOfficePartTooLargeText);
  // One byte past the limit tells a part that is larger than it declared.
  std::string bytes(static_cast<std::size_t>(kOfficePartMaxBytes) + 1, '\0');
  std::size_t filled = 0;
  // One zip_fread may return fewer bytes than asked, so reading goes on until 0 marks the end or
  // the buffer is full.
  while (filled < bytes.size()) {
    const zip_int64_t got = zip_fread(entry.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return fail(kOfficePartUnreadableText);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // With the limit at 2,000,000, a part of exactly that size passes, while one that fills all
  // 2,000,001 bytes is refused.
  if (filled > kOfficePartMaxBytes) return fail(kOfficePartTooLargeText);
  bytes.resize(filled);
  return bytes;
}

std::expected<std::string, std::string> extract(zip_t* archive, std::string_view format,
                                                const common::CancelFlag* cancel) {
  if (archive == nullptr) return fail(kOfficeInvalidText);
  if (zip_get_num_entries(archive, 0) > static_cast<zip_int64_t>(kOfficeMaxEntries)) {
    return fail(kOfficeTooManyEntriesText);
  }
  auto parts = KAVRO_TRY(part_list(archive, format));
  // A null pointer, as the in-memory entry point passes, and an empty flag both mean that the run
  // cannot be cancelled.
  auto is_cancelled = [cancel] { return cancel != nullptr && *cancel && (*cancel)->load(); };
  const std::function<std::expected<void, std::string>(const std::string&)> before_event =
      [&](const std::string& text) -> std::expected<void, std::string> {
    // The size is tested between events, so one event may push the text past the limit; the next
    // call refuses it. The call at the end of each part covers the last event, so text that is
    // returned never exceeds the limit.
    if (text.size() > kOfficeTextMaxBytes) return fail(kOfficeTextTooLargeText);
    if (is_cancelled()) return fail(kAnalysisCancelledText);
    return {};
  };
  std::string text;
  std::uint64_t parts_bytes = 0;
  // Parts after the first 100 are left out without an error: of 120 slides, the first 100 in
  // reading order are read.
  const std::size_t read_count = std::min(parts.size(), kOfficeMaxParts);
  for (std::size_t i = 0; i < read_count; ++i) {
    const std::string& name = parts[i];
    if (is_cancelled()) return fail(kAnalysisCancelledText);
    auto bytes = KAVRO_TRY(read_part(archive, name));
    // The total is checked before the part is parsed. Four parts of 2,000,000 bytes just fit in
    // 8,000,000; one more byte is refused.
    if (parts_bytes + bytes.size() > kOfficePartsMaxBytes) return fail(kOfficeTooLargeText);
    parts_bytes += bytes.size();
    text.append("\n[").append(name).append("]\n");
    KAVRO_TRY(office_xml_append_text(bytes, text, before_event));
  }
  return text;
}

}  // namespace

std::vector<std::string> office_pptx_slide_parts(std::span<const std::string> entries) {
  std::vector<std::string> parts;
  for (const std::string& name : entries) {
    if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml") && name.find("/_rels/") == std::string::npos) {
      parts.push_back(name);
    }
  }
  return parts;
}

std::vector<std::string> office_xlsx_parts(std::span<const std::string> entries) {
  std::vector<std::string> parts;
  for (const std::string& name : entries) {
    // Worksheet cells can refer to shared strings by index, so the sheets alone would give numbers
    // in place of those texts.
    if (name == "xl/sharedStrings.xml" || (name.starts_with("xl/worksheets/sheet") && name.ends_with(".xml"))) {
      parts.push_back(name);
    }
  }
  return parts;
}

std::expected<std::string, std::string> office_extract_text(std::string_view package, std::string_view format) {
  const Archive archive = open_bytes(package);
  return extract(archive.get(), format, nullptr);
}

std::expected<std::string, std::string> office_extract_text_from_file(int fd, std::string_view format,
                                                                      const common::CancelFlag& cancel) {
  const Archive archive = open_file(fd);
  return extract(archive.get(), format, &cancel);
}

std::expected<std::uint64_t, std::string> office_package_entries(int fd) {
  const Archive archive = open_file(fd);
  // This path does not go through extract, so it needs its own null test: libzip reports -1
  // entries for a null archive, which the cast would turn into a huge count.
  if (!archive) return fail(kOfficeInvalidText);
  return static_cast<std::uint64_t>(zip_get_num_entries(archive.get(), 0));
}

}  // namespace kavro::intake
