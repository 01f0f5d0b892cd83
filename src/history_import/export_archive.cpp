/*
 * Opens the picked file, tells from its first bytes whether it is a ZIP or JSON text, and hands
 * out streams of its conversations and the bytes of its other files. open() settles the kind and
 * the size; for a ZIP, zip_parts_of then walks the directory once and sorts the entries into
 * conversation parts and files keyed by id. The outcome is kept in State, where a null `zip` means
 * a JSON export, and open_part and read_file branch on that. State's `names` and `zip_parts` run
 * in the same order, so one index serves both. Recorded sizes are checked before anything is
 * expanded, and read_file compares them again with what really came out.
 */
#include "history_import/export_archive.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "common/unique_fd.hpp"
#include "history_import/export_limits.hpp"

namespace kavro::history_import {
namespace archive_detail {

// zip_discard closes the archive without writing anything back, which suits one opened for
// reading.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// `name` is the entry's full path in the archive, `index` its place in the directory, and `size`
// the expanded size it records, which open_part passes on to the stream.
struct ZipPart {
  std::string name;
  zip_uint64_t index = 0;
  std::uint64_t size = 0;
};

}  // namespace archive_detail
namespace {

using archive_detail::ZipHandle;
using archive_detail::ZipPart;

constexpr std::string_view kZipMagic = "PK\x03\x04";
// A ZIP without entries starts with its end record instead. Taking it for a ZIP lets it be refused
// as one without chats, not as an unknown kind of file.
constexpr std::string_view kEmptyZipMagic = "PK\x05\x06";
constexpr std::string_view kJsonFileName = "conversations.json";

// Opens the file and makes its checks on the descriptor, not the path, so what was checked is what
// gets read even if the path is replaced meanwhile. `size` is set before the limit is tested.
std::expected<common::UniqueFd, ImportFailure> open_regular(const std::filesystem::path& path, std::uint64_t& size) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the process's own. Neither kind gets past the S_ISREG test below.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(ImportFailure::Unreadable);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(ImportFailure::Unreadable);
  // The flag was needed for the open alone; once the file is known to be a regular one it is taken
  // off again.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxExportBytes) return std::unexpected(ImportFailure::FileTooLarge);
  return fd;
}

// The file's first bytes after whitespace and a byte-order mark: what kind of file it is.
enum class FileKind { Zip, Json, Other };

FileKind file_kind(int fd) {
  std::array<char, 512> head{};
  // pread leaves the descriptor's offset at 0. That matters because the duplicate made in open()
  // shares the offset.
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got <= 0) return FileKind::Other;
  std::string_view bytes(head.data(), static_cast<std::size_t>(got));
  if (bytes.starts_with(kZipMagic) || bytes.starts_with(kEmptyZipMagic)) return FileKind::Zip;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const auto first = bytes.find_first_not_of(" \t\r\n");
  // A file whose first 512 bytes are all white space counts as Other, even if JSON follows.
  if (first == std::string_view::npos) return FileKind::Other;
  return bytes[first] == '[' || bytes[first] == '{' ? FileKind::Json : FileKind::Other;
}

std::string_view base_name(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// "conversations.json" has depth 0 and "export/chats/conversations.json" has depth 2.
std::size_t depth_of(std::string_view name) { return static_cast<std::size_t>(std::count(name.begin(), name.end(), '/')); }

}  // namespace

bool zip_entry_name_stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive: "C:…"
  std::size_t start = 0;
  while (start <= name.size()) {
    // Compares whole segments: "a/../b" yields "a", then "..", and is refused, while "a..b" is one
    // segment and passes. A trailing slash leaves an empty last segment, which is harmless.
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

std::string_view file_id_of_name(std::string_view base_name) {
  if (!base_name.starts_with("file-") && !base_name.starts_with("file_")) return {};
  // Both prefixes are 5 characters long, so the scan starts there; "file_Ab1-x.png" stops at 8 and
  // gives "file_Ab1".
  std::size_t end = 5;
  while (end < base_name.size() && std::isalnum(static_cast<unsigned char>(base_name[end])) != 0) ++end;
  // A bare prefix with no letter or digit after it is no id.
  return end == 5 ? std::string_view() : base_name.substr(0, end);
}

bool is_conversations_part_name(std::string_view name) {
  if (name == kJsonFileName) return true;
  constexpr std::string_view prefix = "conversations-";
  constexpr std::string_view suffix = ".json";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // What lies between prefix and suffix: "conversations-001.json" leaves "001". An empty middle or
  // one over 9 digits is refused.
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !digits.empty() && digits.size() <= 9 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What open() fills in. A JSON export sets `file` and one name; a ZIP sets `zip`, `zip_parts`,
// `names` and `files`, and leaves `file` empty.
struct ExportArchive::State {
  common::UniqueFd file;  // the file picked, held open while the export is read

  ZipHandle zip;
  std::vector<ZipPart> zip_parts;
  std::vector<std::string> names;
  std::map<std::string, ExportFile, std::less<>> files;  // by file id; the first entry of an id kept
};

// These members are defined here because State is incomplete in the header and unique_ptr needs
// the whole type to destroy it. A moved-from archive has no State, so its other methods must not
// be called.
ExportArchive::ExportArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExportArchive::ExportArchive(ExportArchive&&) noexcept = default;
ExportArchive& ExportArchive::operator=(ExportArchive&&) noexcept = default;
ExportArchive::~ExportArchive() = default;

namespace {

// Integer division drops the fraction, so a ratio of 250.9 still passes. 16 MiB stored in 64 KiB
// gives 256 and is refused; 15 MiB is below the checked size whatever its ratio. The max keeps a
// compressed size of 0 from dividing by zero.
bool expands_too_much(std::uint64_t size, std::uint64_t compressed) {
  return size >= kExpansionCheckedFrom && size / std::max<std::uint64_t>(compressed, 1) > kMaxExpansion;
}

// The entries' recorded and compressed sizes; nothing when the archive does not record them.
std::optional<zip_stat_t> entry_stat(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // libzip marks in `valid` which fields it filled in, so a successful call alone does not prove
  // that both sizes are there.
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
    return std::nullopt;
  }
  return stat;
}

// The parts of the conversations, and into `files` the other entries named by a file id.
std::expected<std::vector<ZipPart>, ImportFailure> zip_parts_of(zip_t* archive,
                                                                std::map<std::string, ExportFile, std::less<>>& files) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::unexpected(ImportFailure::NotExport);
  std::vector<ZipPart> parts;
  // Remembered and not returned at once, so that a ZIP without conversations is reported as that
  // first.
  bool climbs = false;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) return std::unexpected(ImportFailure::NotExport);
    const std::string_view name(raw);
    climbs = climbs || !zip_entry_name_stays_inside(name);
    const std::string_view base = base_name(name);
    if (const std::string_view id = file_id_of_name(base); !id.empty() && !files.contains(id)) {
      // An entry without recorded sizes is passed over here, and a later one with the same id may
      // take its place. A conversation part without them fails the whole archive below.
      if (const auto stat = entry_stat(archive, index)) files.emplace(std::string(id), ExportFile{std::string(base), stat->size, index});
      continue;
    }
    if (!is_conversations_part_name(base)) continue;
    const auto stat = entry_stat(archive, index);
    if (!stat) return std::unexpected(ImportFailure::NotExport);
    // Tested before the parts are narrowed to the top level, so a copy deeper down that expands
    // too much also refuses the ZIP.
    if (expands_too_much(stat->size, stat->comp_size)) return std::unexpected(ImportFailure::ZipTooLarge);
    parts.push_back(ZipPart{std::string(name), index, stat->size});
  }
  // A ZIP of something else is told as such first: a dropped one is then attached, not imported.
  if (parts.empty()) return std::unexpected(ImportFailure::ZipWithoutChats);
  if (climbs) return std::unexpected(ImportFailure::ZipClimbs);
  // The parts nearest the archive's root: a folder of per-chat copies further down is not read.
  const std::size_t top = depth_of(std::ranges::min(parts, {}, [](const ZipPart& p) { return depth_of(p.name); }).name);
  std::erase_if(parts, [&](const ZipPart& p) { return depth_of(p.name) != top; });
  // This order becomes the reading order. As '-' sorts before '.', numbered parts come before a
  // plain conversations.json in the same folder.
  std::ranges::sort(parts, {}, &ZipPart::name);
  std::uint64_t total = 0;
  for (const ZipPart& part : parts) {
    // The limit holds for the sum of the parts, so splitting the conversations over many entries
    // does not get round it.
    total += part.size;
    if (total > kMaxExportBytes) return std::unexpected(ImportFailure::ZipTooLarge);
  }
  return parts;
}

}  // namespace

std::expected<ExportArchive, ImportFailure> ExportArchive::open(const std::filesystem::path& path) {
  std::uint64_t size = 0;
  auto fd = open_regular(path, size);
  if (!fd) return std::unexpected(fd.error());
  auto state = std::make_unique<State>();
  switch (file_kind(fd->get())) {
    case FileKind::Other:
      return std::unexpected(ImportFailure::NotExport);
    case FileKind::Json:
      // A JSON file has one part under a fixed name, whatever the file itself is called.
      state->names.emplace_back(kJsonFileName);
      state->file = std::move(*fd);
      return ExportArchive(std::move(state));
    case FileKind::Zip:
      break;
  }
  int error = 0;
  // libzip owns the descriptor it is given once the open succeeds, and `fd` still closes its own,
  // so libzip gets a duplicate. After a failed open the duplicate is still this function's to
  // close.
  const int zip_fd = ::dup(fd->get());
  if (zip_fd < 0) return std::unexpected(ImportFailure::Unreadable);
  // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive; one that fails them
  // is reported as NotExport.
  ZipHandle archive(zip_fdopen(zip_fd, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    ::close(zip_fd);
    return std::unexpected(ImportFailure::NotExport);
  }
  auto parts = zip_parts_of(archive.get(), state->files);
  if (!parts) return std::unexpected(parts.error());
  // The names are copied before the parts are moved away on the next line.
  for (const ZipPart& part : *parts) state->names.push_back(part.name);
  state->zip_parts = std::move(*parts);
  state->zip = std::move(archive);
  return ExportArchive(std::move(state));
}

std::size_t ExportArchive::parts() const { return state_->names.size(); }

const std::vector<std::string>& ExportArchive::part_names() const { return state_->names; }

// For a JSON export `index` is not looked at. For a ZIP, an index past the last part throws from
// at(). A ZIP's stream reads through the archive's handle, so the ExportArchive must outlive it.
std::expected<std::unique_ptr<ByteSource>, ImportFailure> ExportArchive::open_part(std::size_t index) const {
  if (!state_->zip) return std::make_unique<FileByteSource>(state_->file.get());
  const ZipPart& part = state_->zip_parts.at(index);
  zip_file_t* file = zip_fopen_index(state_->zip.get(), part.index, 0);
  if (file == nullptr) return std::unexpected(ImportFailure::Unreadable);
  return std::make_unique<ZipEntryByteSource>(file, part.size);
}

}  // namespace kavro::history_import

namespace kavro::history_import {

std::optional<ExportFile> ExportArchive::find_file(std::string_view file_id) const {
  // The id must be complete in itself: "file-AbC1-photo.png" yields "file-AbC1", which differs, so
  // nothing is found. The empty text equals its own result and needs the second test.
  if (file_id_of_name(file_id) != file_id || file_id.empty()) return std::nullopt;
  const auto found = state_->files.find(file_id);
  if (found == state_->files.end()) return std::nullopt;
  return found->second;
}

std::expected<std::string, ImportFailure> ExportArchive::read_file(const ExportFile& file, std::uint64_t limit) const {
  if (!state_->zip) return std::unexpected(ImportFailure::Unreadable);
  // The sizes are taken afresh from the archive by index; the `size` in the caller's ExportFile is
  // not relied on.
  const auto stat = entry_stat(state_->zip.get(), file.index);
  if (!stat) return std::unexpected(ImportFailure::Unreadable);
  // Refused before the buffer is allocated, so `limit` also bounds the memory taken below.
  if (stat->size > limit || expands_too_much(stat->size, stat->comp_size)) return std::unexpected(ImportFailure::FileTooLarge);
  zip_file_t* opened = zip_fopen_index(state_->zip.get(), file.index, 0);
  if (opened == nullptr) return std::unexpected(ImportFailure::Unreadable);
  // An entry that expands past what it records stops there (ZipTooLarge from the stream).
  ZipEntryByteSource source(opened, stat->size);
  std::string bytes(static_cast<std::size_t>(stat->size), '\0');
  std::size_t got = 0;
  for (;;) {
    char probe = 0;
    // When the buffer is full, one more byte is asked for. This brings the stream to its end,
    // where an overrun or a failed checksum shows, instead of stopping right at the recorded size.
    // An empty entry goes straight to this probe.
    auto read = got < bytes.size() ? source.read(bytes.data() + got, bytes.size() - got) : source.read(&probe, 1);
    if (!read) return std::unexpected(read.error() == ImportFailure::ZipTooLarge ? ImportFailure::FileTooLarge : read.error());
    if (*read == 0) break;
    got += *read;
  }
  // Catches an entry that ends short of its recorded size, whose tail would otherwise be left as
  // zero bytes.
  if (got != bytes.size()) return std::unexpected(ImportFailure::Unreadable);
  return bytes;
}

}  // namespace kavro::history_import
