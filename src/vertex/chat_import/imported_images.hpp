#pragma once
// The pictures an export's messages show, kept as the chat's own: the file the ZIP holds for an
// image is checked as an attached image is (its kind told by its bytes, PNG, JPEG or WEBP, within
// the preview's size and pixel limits) and copied into the chat's folder of stored media
// ("media/<chat id>" in the private folder, removed with the chat), named by an id made from the
// chat and the file's id, never by the export's name. The message names it in its `media`.
//
// The files are written before the batch that holds their chat is saved. What a kill leaves
// behind (a chat's folder of imported pictures whose chat the store never came to hold) is swept
// at the start of the next import; a batch whose save fails takes its chats' folders back.
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "history_import/export_archive.hpp"
#include "history_import/imported_chat.hpp"

namespace kavro::vertex {

// What the name of every imported picture begins with: "media-import-".
inline constexpr std::string_view kImportedMediaPrefix = "media-import-";

// "media-import-" and 24 hexadecimal digits of the digest of the chat's and the file's ids: the
// same every import.
std::string imported_media_id(std::string_view chat_id, std::string_view file_id);

class ImportedImages {
 public:
  // `skipped`: the ids of chats that will not be added (the store holds them); none of their
  // pictures is written.
  ImportedImages(const history_import::ExportArchive& archive, std::filesystem::path root, const std::set<std::string>& skipped)
      : archive_(archive), root_(std::move(root)), skipped_(skipped) {}

  // The `media` record of the picture `file_id` of chat `chat_id`: {bytes, id, kind, meta: {name},
  // mime, prompt, sha256}. NotInExport when the ZIP holds no such file (or the chat is skipped);
  // Refused when it holds one that is not a picture kept, is over the limits, or cannot be stored.
  std::expected<nlohmann::json, history_import::ImageMiss> keep(std::string_view chat_id, std::string_view file_id) const;

 private:
  const history_import::ExportArchive& archive_;
  std::filesystem::path root_;
  const std::set<std::string>& skipped_;
};

// Removes the folder of stored media of `chat_id` when it holds imported pictures only.
void remove_imported_media(const std::filesystem::path& root, std::string_view chat_id);

// Removes every chat's folder of stored media that holds imported pictures only and whose chat is
// not in `held` (what a kill halfway through an import left).
void sweep_imported_media(const std::filesystem::path& root, const std::set<std::string, std::less<>>& held);

}  // namespace kavro::vertex
