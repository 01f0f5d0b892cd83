#include "vertex/media_gen/media_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "artifacts/output_path_gate.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "records/record_table.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/media_gen/media_texts.hpp"

namespace kavro::vertex::media_gen {
namespace {

using common::fail;

constexpr std::size_t kCopyChunk = 1 << 20;
constexpr mode_t kSavedMode = 0600;

bool copy_all(int from, int to) {
  std::string chunk(kCopyChunk, '\0');
  for (;;) {
    const ssize_t n = common::read_some(from, chunk.data(), chunk.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!common::write_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return false;
  }
}

// A failed step of the copy in the person's words: the folder's rights (or a read-only file
// system) refusing this user is told as such; anything else is a failed copy.
std::unexpected<std::string> copy_refused(int error) {
  const bool not_permitted = error == EACCES || error == EPERM || error == EROFS;
  return fail(not_permitted ? artifacts::kFolderNotWritableText : text::kSaveCopyFailed);
}

// Written whole beside `to`, then renamed over it: a file that was there stays as it was until
// the copy is complete, and a link at that name is replaced, never followed.
std::expected<void, std::string> place_copy(int from, const std::filesystem::path& to) {
  std::string sibling = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
  common::UniqueFd fd(::mkostemp(sibling.data(), O_CLOEXEC));
  if (!fd) return copy_refused(errno);
  if (::fchmod(fd.get(), kSavedMode) != 0 || !copy_all(from, fd.get()) || ::fsync(fd.get()) != 0 ||
      ::rename(sibling.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(sibling.c_str());
    return copy_refused(error);
  }
  return {};
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<MediaSaved>) {
  using namespace records;
  static const RecordTable table("MediaSaved", refuse_undeclared, {
      required<&MediaSaved::path>("path"),
      required<&MediaSaved::status>("status"),
  });
  return table;
}

std::expected<MediaSaved, std::string> media_save_as_dialog(const std::filesystem::path& root,
                                                            std::string_view chat, std::string_view media,
                                                            const common::SaveDialog& dialog) {
  const LocatedMedia located = KAVRO_TRY(locate_generated_media(root, chat, media));
  std::string extension = located.path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty()) extension = "png";
  common::SaveDialogRequest request{std::string(kSaveDialogTitle),
                                    {{media_kind_of(located.format.mime) == kVideoKind ? "Video" : "Imagen", extension}},
                                    fmt::format("KAVRO-{}.{}", media, extension)};
  const std::optional<std::string> chosen = dialog ? dialog(request) : std::nullopt;
  if (!chosen || chosen->empty()) return fail(text::kSaveCancelled);
  KAVRO_TRY(place_copy(located.fd.get(), std::filesystem::path(*chosen)));
  return MediaSaved{.path = common::utf8_lossy(*chosen)};
}

}  // namespace kavro::vertex::media_gen
