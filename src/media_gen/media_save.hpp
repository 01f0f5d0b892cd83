#pragma once
// "Save as" of a stored item: the native save dialog proposes "KAVRO-{media id}.{extension}"
// with one filter ("Imagen" or "Video"), and the stored file is copied where the person chose.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media_gen {

inline constexpr std::string_view kSaveDialogTitle = "KAVRO · Guardar archivo generado";
inline constexpr std::string_view kSavedStatus = "SAVED";

// What the save dialog shows. It opens in no particular folder and belongs to no window.
struct SaveDialogRequest {
  std::string title;
  std::string filter_name;  // "Imagen" or "Video"
  std::string extension;    // the filter's one extension, without the dot
  std::string proposed_name;
};

// Shows the dialog and blocks until the person answers: the chosen path, or none when cancelled.
using SaveDialog = std::function<std::optional<std::string>(const SaveDialogRequest&)>;

// Locates the item (locate_generated_media), asks where with `dialog`, and copies the file there,
// replacing a file at that path only once the copy is whole (a private file, mode 0600). Result:
// {"path": the chosen path (invalid UTF-8 replaced), "status": "SAVED"}. Failures: those of
// locate_generated_media, "Guardado cancelado", "No se pudo guardar en esa ubicación".
std::expected<nlohmann::json, std::string> media_save_as_dialog(const std::filesystem::path& root,
                                                                std::string_view chat, std::string_view media,
                                                                const SaveDialog& dialog);

}  // namespace kavro::media_gen
