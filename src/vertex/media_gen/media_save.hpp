#pragma once
// "Save as" of a stored item: the native save dialog proposes "KAVRO-{media id}.{extension}"
// with one filter ("Imagen" or "Video"), and the stored file is copied where the person chose.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/save_dialog.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::vertex::media_gen {

inline constexpr std::string_view kSaveDialogTitle = "KAVRO · Guardar archivo generado";

// The `status` of a saved item: the file was copied where the person chose.
KAVRO_ENUM(MediaSaveStatus, SAVED);

// Where a saved item went.
struct MediaSaved {
  std::string path;  // the chosen path, invalid UTF-8 replaced
  MediaSaveStatus status = MediaSaveStatus::SAVED;
};
const records::RecordTable& record_table(std::type_identity<MediaSaved>);

// Locates the item (locate_generated_media), asks where with `dialog` (one filter, "Imagen" or
// "Video", with the file's extension), and copies the file there,
// replacing a file at that path only once the copy is whole (a private file, mode 0600). Failures: those of
// locate_generated_media, "Guardado cancelado", "Sin permiso de escritura en la carpeta elegida"
// (the folder's rights, or a read-only file system, refuse this user), "No se pudo guardar en esa
// ubicación".
std::expected<MediaSaved, std::string> media_save_as_dialog(const std::filesystem::path& root,
                                                            std::string_view chat, std::string_view media,
                                                            const common::SaveDialog& dialog);

}  // namespace kavro::vertex::media_gen
