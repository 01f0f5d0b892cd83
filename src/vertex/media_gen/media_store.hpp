#pragma once
// The store of generated images and videos: one plain file per item in the chat's folder
// (media_folder.hpp), named by its media id and the extension of its format, written once and
// checked by reading it back; and the readers that find an item again by chat and media id.
//
// The one shared value is the sequence of media ids, held by GeneratedMediaState (a managed
// state of the process); readers and the writer meet only through the file system.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/unique_fd.hpp"
#include "common/wall_clock.hpp"
#include "records/record.hpp"
#include "vertex/media_gen/media_names.hpp"

namespace kavro::vertex::media_gen {

// A stored item holds 1 to this many bytes; a file read back for the interface at most as many.
inline constexpr std::uint64_t kMaxMediaBytes = 250'000'000;
// The record keeps this many characters of the prompt.
inline constexpr std::size_t kRecordPromptChars = 600;

// The process-wide sequence of the media ids: 0 for the first item that reaches naming in this
// process, then 1, 2, … Raised atomically, never stored.
class GeneratedMediaState {
 public:
  std::uint64_t take_sequence() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_{0};
};

// Stores `bytes` of format `mime` as a new item of `chat` under the private storage `root`, and
// returns its record: {bytes, id, kind, meta, mime, prompt, sha256} with the first 600
// characters of `prompt` and `meta` as given. The id is "media-{ms}-{n}", `ms` read from `clock`
// and `n` taken from `state`. Failures (one sentence each): "Archivo generado fuera de límites",
// "Formato generado no admitido", those of prepare_media_folder, "No se pudo guardar el archivo
// generado", "Lectura de comprobación fallida", "El archivo guardado no coincide". Nothing is
// made before the size and the format pass.
std::expected<nlohmann::json, std::string> store_generated_media(GeneratedMediaState& state,
                                                                 const common::WallClock& clock,
                                                                 const std::filesystem::path& root,
                                                                 std::string_view chat, std::string_view prompt,
                                                                 std::string_view bytes, std::string_view mime,
                                                                 nlohmann::json meta);

// Stores `bytes` as item `id` (a media id) of `chat` in `format`, written and read back; an item of
// that id and format is replaced. Failures: those of store_generated_media after naming.
std::expected<void, std::string> store_media_item(const std::filesystem::path& root, std::string_view chat,
                                                  std::string_view id, std::string_view bytes, MediaFormat format);

// A stored item found again, open for reading.
struct LocatedMedia {
  common::UniqueFd fd;
  std::filesystem::path path;
  MediaFormat format;
};

// The first of "{media}.png", ".jpg", ".webp", ".mp4" in the chat's folder that is a regular
// file (a link there is passed over). Failures: "Archivo inválido" (the media id), those of
// prepare_media_folder (which makes the folder again when it is gone), "El archivo ya no está
// disponible".
std::expected<LocatedMedia, std::string> locate_generated_media(const std::filesystem::path& root,
                                                                std::string_view chat, std::string_view media);

// Written {data, mime}.
struct MediaFileContent {
  std::string mime;
  std::string data;  // standard Base64 of the whole file
};
const records::RecordTable& record_table(std::type_identity<MediaFileContent>);

// The located item whole, as Base64. Failures: those of locate_generated_media, "No se pudo leer
// el archivo", "Archivo fuera de límites" (more than 250,000,000 bytes; reading stops there).
std::expected<MediaFileContent, std::string> read_generated_media_file(const std::filesystem::path& root,
                                                                       std::string_view chat, std::string_view media);

}  // namespace kavro::vertex::media_gen
