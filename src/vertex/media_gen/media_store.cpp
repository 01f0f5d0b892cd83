/*
 * Puts generated bytes into a file of the chat's media folder and finds that file again by chat
 * and id. Storing checks bounds and format, prepares the folder, takes an id, writes, and reads
 * the file back before a record is returned. Reading goes the other way: the id is checked, the
 * known extensions are tried in table order, and the open descriptor is read whole and encoded.
 * Items are opened by bare name relative to the folder's descriptor, so the folder's path is not
 * resolved again for each file.
 */
#include "vertex/media_gen/media_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "records/record_table.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "vertex/media_gen/media_folder.hpp"
#include "vertex/media_gen/media_texts.hpp"

namespace kavro::vertex::media_gen {

const records::RecordTable& record_table(std::type_identity<MediaFileContent>) {
  using namespace records;
  // Built on the first call and shared by later ones, so the returned reference stays valid.
  static const RecordTable table("MediaFileContent", refuse_undeclared, {
      required<&MediaFileContent::data>("data"),
      required<&MediaFileContent::mime>("mime"),
  });
  return table;
}
namespace {

using common::fail;
using common::UniqueFd;

// Applies only when the open creates the file; an item that is already there keeps its mode.
constexpr mode_t kItemMode = 0600;
constexpr std::size_t kReadChunk = 1 << 20;

// Invalid UTF-8 is replaced before the cut, because the excerpt goes into a JSON record and
// nlohmann's dump throws on invalid UTF-8 by default.
std::string prompt_excerpt(std::string_view prompt) {
  const std::string text = common::is_valid_utf8(prompt) ? std::string(prompt) : common::utf8_lossy(prompt);
  return std::string(common::first_scalars(text, kRecordPromptChars));
}

std::expected<void, std::string> write_item(int folder, const std::string& name, std::string_view bytes) {
  // O_TRUNC lets an item of the same name be replaced; O_NOFOLLOW makes the open fail when a link
  // stands under that name, so the bytes are not written through it.
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kItemMode));
  // The fsync comes last and counts as part of the write: the item is reported stored only once
  // the system has accepted the flush.
  if (!fd || !common::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(text::kWriteFailed);
  return {};
}

// Reads `fd` from its start, at most `cap` + 1 bytes: into `out` when given, else only counted.
// The count, or nothing when a read fails.
std::optional<std::uint64_t> read_from_start(int fd, std::uint64_t cap, std::string* out) {
  std::string chunk(kReadChunk, '\0');
  std::uint64_t total = 0;
  while (total <= cap) {
    // Asking for one byte past the cap tells a file that fits from a longer one without reading
    // the rest. With a cap of 10, a file of 25 bytes gives 11 and stops; a file of exactly 10
    // gives 10, then a read of 0 ends the loop.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, cap + 1 - total));
    const ssize_t n = common::read_some(fd, chunk.data(), want);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (out != nullptr) out->append(chunk.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  return total;
}

// Compares lengths, not contents. With 5 bytes expected, a file of 3 counts 3 and any longer file
// counts 6, so both are a mismatch, while a failed open or read gets its own sentence.
std::expected<void, std::string> check_read_back(int folder, const std::string& name, std::uint64_t expected) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(text::kReadBackFailed);
  const auto read = read_from_start(fd.get(), expected, nullptr);
  if (!read) return fail(text::kReadBackFailed);
  if (*read != expected) return fail(text::kReadBackMismatch);
  return {};
}

// Writes item `id` in `format` into the folder and reads it back.
std::expected<void, std::string> write_checked(const MediaFolder& folder, std::string_view id, std::string_view bytes,
                                               MediaFormat format) {
  const std::string name = std::string(id) + "." + std::string(format.extension);
  KAVRO_TRY(write_item(folder.fd.get(), name, bytes));
  return check_read_back(folder.fd.get(), name, bytes.size());
}

// The item `name` of the open folder when it is a regular file there (not a link), open for reading.
std::optional<UniqueFd> open_regular_item(int folder, const std::string& name) {
  struct stat info {};
  // Looked at before opening, so that a pipe or device under this name is normally not opened at
  // all. The second look, through the descriptor, judges the file that was really opened.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Non-blocking, so that whatever replaced the file meanwhile is never waited on.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The flag served the open only; it is cleared so that callers get an ordinary blocking
  // descriptor.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return fd;
}

}  // namespace

std::expected<void, std::string> store_media_item(const std::filesystem::path& root, std::string_view chat,
                                                  std::string_view id, std::string_view bytes, MediaFormat format) {
  // Checked before the id becomes part of a file name, and before the folder is prepared.
  if (!is_media_id(id)) return fail(text::kMediaInvalid);
  const MediaFolder folder = KAVRO_TRY(prepare_media_folder(root, chat));
  return write_checked(folder, id, bytes, format);
}

std::expected<nlohmann::json, std::string> store_generated_media(GeneratedMediaState& state,
                                                                 const common::WallClock& clock,
                                                                 const std::filesystem::path& root,
                                                                 std::string_view chat, std::string_view prompt,
                                                                 std::string_view bytes, std::string_view mime,
                                                                 nlohmann::json meta) {
  if (bytes.empty() || bytes.size() > kMaxMediaBytes) return fail(text::kStoredOutOfBounds);
  const auto format = media_format_of(mime);
  if (!format) return fail(text::kFormatNotSupported);
  const MediaFolder folder = KAVRO_TRY(prepare_media_folder(root, chat));
  // The number is taken after the checks and the folder, so a refused call uses none up, while a
  // failed write does. Two items named in the same millisecond still differ, for example by ending
  // in 0 and 1.
  const std::string id = make_media_id(clock.unix_time_ms(), state.take_sequence());
  KAVRO_TRY(write_checked(folder, id, bytes, *format));
  nlohmann::json record = nlohmann::json::object();
  record["bytes"] = static_cast<std::uint64_t>(bytes.size());
  record["id"] = id;
  record["kind"] = std::string(media_kind_of(mime));
  record["meta"] = std::move(meta);
  record["mime"] = std::string(mime);
  record["prompt"] = prompt_excerpt(prompt);
  // Computed over the bytes as handed in, not over the file.
  record["sha256"] = common::sha256_hex(bytes);
  return record;
}

std::expected<LocatedMedia, std::string> locate_generated_media(const std::filesystem::path& root,
                                                                std::string_view chat, std::string_view media) {
  if (!is_media_id(media)) return fail(text::kMediaInvalid);
  const MediaFolder folder = KAVRO_TRY(prepare_media_folder(root, chat));
  // store_media_item replaces only the file with the same extension, so one id can stand in
  // several formats; the earlier one in kMediaFormats then wins.
  for (const MediaFormat& format : kMediaFormats) {
    const std::string name = std::string(media) + "." + std::string(format.extension);
    if (auto fd = open_regular_item(folder.fd.get(), name)) {
      return LocatedMedia{std::move(*fd), folder.path / name, format};
    }
  }
  return fail(text::kMediaGone);
}

std::expected<MediaFileContent, std::string> read_generated_media_file(const std::filesystem::path& root,
                                                                       std::string_view chat, std::string_view media) {
  const LocatedMedia located = KAVRO_TRY(locate_generated_media(root, chat, media));
  std::string bytes;
  struct stat info {};
  // The size only serves to reserve room, so a failed fstat is no error. The reservation is capped
  // too: a file of 400,000,000 bytes reserves 250,000,001.
  if (::fstat(located.fd.get(), &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), kMaxMediaBytes + 1)));
  }
  const auto read = read_from_start(located.fd.get(), kMaxMediaBytes, &bytes);
  if (!read) return fail(text::kReadFailed);
  if (*read > kMaxMediaBytes) return fail(text::kReadOutOfBounds);
  // Initialised in member order, mime before data, the reverse of the order in the record table.
  return MediaFileContent{std::string(located.format.mime), common::base64_encode(bytes)};
}

}  // namespace kavro::vertex::media_gen
