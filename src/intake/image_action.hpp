#pragma once
// What the image viewer does with a chat's image: open the source file with the desktop's
// default application, open the folder that holds it, or save the image (as shown, or as the
// viewer's edited PNG) as a new file the person names. The source file is never written and an
// existing file is never replaced.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/save_dialog.hpp"
#include "intake/intake_state.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::intake {

namespace image_action_text {
inline constexpr std::string_view kMissing = "Imagen no disponible en este chat";
inline constexpr std::string_view kNotAllowed = "Acción de imagen no permitida";
inline constexpr std::string_view kPasted = "Imagen pegada: guárdala primero para abrirla en otra aplicación";
inline constexpr std::string_view kNoFolder = "Ruta no disponible";
inline constexpr std::string_view kLinked = "Imagen enlazada rechazada";
inline constexpr std::string_view kUnavailable = "Imagen no disponible";
inline constexpr std::string_view kChanged = "La imagen original cambió; no se abrirá";
inline constexpr std::string_view kNoApplication = "No hay una aplicación compatible";
inline constexpr std::string_view kNoPreview = "Vista no disponible";
inline constexpr std::string_view kPreviewInvalid = "Imagen inválida";
inline constexpr std::string_view kFormatNotAllowed = "Formato de imagen no permitido";
inline constexpr std::string_view kEditTooLong = "Imagen editada superior a 8 MB";
inline constexpr std::string_view kEditInvalid = "PNG editado inválido";
inline constexpr std::string_view kPngRequired = "Se requiere un PNG válido hasta 8 MB";
inline constexpr std::string_view kDialogTitle = "KAVRO · Guardar imagen como";
inline constexpr std::string_view kCancelled = "Guardado cancelado";
inline constexpr std::string_view kKeepExtension = "Conserva la extensión de la imagen";
inline constexpr std::string_view kFolderRequired = "Carpeta requerida";
inline constexpr std::string_view kNameInvalid = "Nombre inválido";
inline constexpr std::string_view kRemoved = "La imagen se retiró durante el guardado";
inline constexpr std::string_view kNameTaken = "Elige un nombre nuevo; no se sobrescriben imágenes";
inline constexpr std::string_view kWriteFailed = "No se pudo guardar la imagen";
inline constexpr std::string_view kInterrupted = "Operación de imagen interrumpida";
}  // namespace image_action_text

inline constexpr std::size_t kEditedImageMaxTextBytes = 11'000'000;
inline constexpr std::size_t kEditedImageMinBytes = 8;
inline constexpr std::size_t kEditedImageMaxBytes = 8'000'000;

// What the action reaches outside the process.
struct ImageActionServices {
  common::SaveDialog save_dialog;
  // Hands a file or folder to the desktop's default application; true when it took it.
  std::function<bool(const std::string& path)> open_path;
};

// The text after the first "," of a data URL; nothing without one.
std::optional<std::string_view> data_url_payload(std::string_view url);

// OPENED  the file ("open") or its folder ("reveal") was handed to the desktop
// SAVED   the image was saved as a new file
KAVRO_ENUM(ImageActionStatus, OPENED, SAVED);

// What an image action did: the original is never modified; handed to the desktop, or saved as
// a new file with its size, path and SHA-256. The absent members may be left out of an initialiser.
struct ImageActionDone {
  std::optional<std::uint64_t> bytes = std::nullopt;
  bool original_modified = false;
  std::optional<std::string> path = std::nullopt;
  std::optional<std::string> sha256 = std::nullopt;
  ImageActionStatus status = ImageActionStatus::OPENED;
};
const records::RecordTable& record_table(std::type_identity<ImageActionDone>);

// Runs `action` ("open", "reveal" or "save", exactly) on the image view `attachment` of chat
// `id`. "open" hands the source file to the desktop, "reveal" its folder, each only once the
// file is proven to be the one attached (no link, one link, inside its folder, the recorded
// SHA-256). "save" writes the preview's image (`data` none) or the edited PNG (`data`, Base64)
// as a new file chosen in the save dialog. Errors: the texts above, and those of the folder
// checks, the output gate, the scope and link checks and the image limits. Blocking.
std::expected<ImageActionDone, std::string> intake_image_action_run(IntakeState& state, std::string_view id,
                                                                    std::string_view attachment, std::string_view action,
                                                                    const std::optional<std::string>& data,
                                                                    const ImageActionServices& services);

}  // namespace kavro::intake
