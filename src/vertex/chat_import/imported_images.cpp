/*
 * Copies pictures of imported chats from the export into each chat's media folder, and clears such
 * folders again. Keeping one goes from the archive lookup through a capped read and a check of the
 * bytes to the store, and ends in the record its message carries. The shared name prefix links the
 * two halves: ids are made with it, and a folder is removed only when what it holds is named with
 * it. The sweep picks the folders of chats not held and leaves that last check to the removal.
 */
#include "vertex/chat_import/imported_images.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "intake/image_preview_limits.hpp"
#include "vertex/media_gen/media_names.hpp"
#include "vertex/media_gen/media_store.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using history_import::ImageMiss;

constexpr std::size_t kNameCharacters = 200;

// The kind of picture `bytes` are, told by their bytes alone: the first the preview's checks take.
std::optional<media_gen::MediaFormat> picture_format(std::string_view bytes) {
  for (const media_gen::MediaFormat& format : media_gen::kMediaFormats) {
    if (!format.mime.starts_with("image/")) continue;
    if (intake::image_preview_limits(bytes, format.mime)) return format;
  }
  return std::nullopt;
}

// Whether the folder holds something, and only imported pictures (regular files).
bool holds_imported_only(const fs::path& folder) {
  // An empty folder and one that cannot be listed to its end both give false, so in doubt the
  // caller removes nothing.
  std::error_code error;
  bool any = false;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || !it->path().filename().string().starts_with(kImportedMediaPrefix)) return false;
    any = true;
  }
  return any && !error;
}

// The name a person gave the file: the entry's name after the upload's id ("foto.png" of
// "file-AbC1-foto.png"), else the entry's name whole.
std::string shown_name(std::string_view entry, std::string_view file_id) {
  std::string_view name = entry;
  // The size test keeps the index in range and asks for at least one character after the dash:
  // "file-AbC1-" alone stays whole rather than become an empty name.
  if (name.size() > file_id.size() + 1 && name.starts_with(file_id) && name[file_id.size()] == '-') {
    name.remove_prefix(file_id.size() + 1);
  }
  // The JSON library throws when it dumps invalid UTF-8, so a name with bad bytes is repaired
  // before it enters the record.
  const std::string text = common::is_valid_utf8(name) ? std::string(name) : common::utf8_lossy(name);
  return std::string(common::first_scalars(text, kNameCharacters));
}

}  // namespace

std::string imported_media_id(std::string_view chat_id, std::string_view file_id) {
  std::string key(chat_id);
  // The line break keeps pairs apart: without it, chat "ab" with file "c" and chat "a" with file
  // "bc" would share one key.
  key += '\n';
  key += file_id;
  return std::string(kImportedMediaPrefix) + common::sha256_hex(key).substr(0, 24);
}

std::expected<nlohmann::json, ImageMiss> ImportedImages::keep(std::string_view chat_id, std::string_view file_id) const {
  if (skipped_.contains(std::string(chat_id))) return std::unexpected(ImageMiss::NotInExport);
  const auto file = archive_.find_file(file_id);
  if (!file) return std::unexpected(ImageMiss::NotInExport);
  const auto bytes = archive_.read_file(*file, intake::kPreviewMaxBytes);
  if (!bytes) return std::unexpected(ImageMiss::Refused);
  const auto format = picture_format(*bytes);
  if (!format) return std::unexpected(ImageMiss::Refused);
  const std::string id = imported_media_id(chat_id, file_id);
  if (!media_gen::store_media_item(root_, chat_id, id, *bytes, *format)) return std::unexpected(ImageMiss::Refused);
  return nlohmann::json{{"bytes", bytes->size()},
                        {"id", id},
                        {"kind", media_gen::kImageKind},
                        {"meta", {{"name", shown_name(file->name, file_id)}}},
                        {"mime", format->mime},
                        {"prompt", ""},
                        {"sha256", common::sha256_hex(*bytes)}};
}

void remove_imported_media(const fs::path& root, std::string_view chat_id) {
  // The id becomes part of a path that is deleted with all its contents, so it must pass this test
  // before the path is built.
  if (!media_gen::is_media_chat_id(chat_id)) return;
  const fs::path folder = root / media_gen::kMediaFolderName / chat_id;
  std::error_code error;
  if (fs::is_symlink(folder, error) || !holds_imported_only(folder)) return;
  fs::remove_all(folder, error);
}

void sweep_imported_media(const fs::path& root, const std::set<std::string, std::less<>>& held) {
  const fs::path media = root / media_gen::kMediaFolderName;
  std::error_code error;
  if (fs::is_symlink(media, error) || !fs::is_directory(media, error)) return;
  // Names are gathered first and removed after the walk, because whether a directory iterator sees
  // changes made while it runs is unspecified.
  std::vector<std::string> orphans;
  for (fs::directory_iterator it(media, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!held.contains(name) && !it->is_symlink(error) && it->is_directory(error)) orphans.push_back(name);
  }
  for (const std::string& chat : orphans) remove_imported_media(root, chat);
}

}  // namespace kavro::vertex
