/*
 * Keeps the person-facing texts of media storage and generation as compile-time constants, one
 * name for each outcome. The store returns them as the error of its std::expected results, so the
 * text itself is what tells one failure from another. Some constants are only pieces, such as
 * prefixes and kind labels, that need more text around them.
 */
#pragma once
// Every sentence the generated-media store, its commands and the generation calls answer with.
// They reach the person as they stand, whatever the interface language.
#include <string_view>

namespace kavro::vertex::media_gen::text {

// The store and its commands.
inline constexpr std::string_view kStoredOutOfBounds = "Archivo generado fuera de límites";
// Given when media_format_of finds no format for the MIME type, after the size check and before
// any folder is prepared.
inline constexpr std::string_view kFormatNotSupported = "Formato generado no admitido";
inline constexpr std::string_view kChatInvalid = "Chat inválido";
inline constexpr std::string_view kStorageRefused = "Almacenamiento rechazado";
inline constexpr std::string_view kFolderNotPrepared = "No se pudo preparar la carpeta de medios";
// Covers opening, writing and flushing the new item alike.
inline constexpr std::string_view kWriteFailed = "No se pudo guardar el archivo generado";
// The item was written but could not be opened or read again; kReadBackMismatch means it was read
// and its length differs.
inline constexpr std::string_view kReadBackFailed = "Lectura de comprobación fallida";
inline constexpr std::string_view kReadBackMismatch = "El archivo guardado no coincide";
// The media id was refused, before the folder was looked at.
inline constexpr std::string_view kMediaInvalid = "Archivo inválido";
// The id is well formed, but under none of the known extensions is there a regular file that could
// be opened.
inline constexpr std::string_view kMediaGone = "El archivo ya no está disponible";
// A read failed part way; the bytes gathered until then are dropped.
inline constexpr std::string_view kReadFailed = "No se pudo leer el archivo";
// For reading back only; kStoredOutOfBounds is its counterpart when storing. An item of exactly
// 250,000,000 bytes still passes.
inline constexpr std::string_view kReadOutOfBounds = "Archivo fuera de límites";
inline constexpr std::string_view kSaveCancelled = "Guardado cancelado";
inline constexpr std::string_view kSaveCopyFailed = "No se pudo guardar en esa ubicación";
inline constexpr std::string_view kReadInterrupted = "Lectura interrumpida";
inline constexpr std::string_view kSaveInterrupted = "Guardado interrumpido";

// Generation.
inline constexpr std::string_view kPromptRefused = "Describe lo que quieres sin credenciales, hasta 8000 caracteres";
inline constexpr std::string_view kClientUnavailable = "Cliente de medios no disponible";
inline constexpr std::string_view kStopped = "Generación detenida";
inline constexpr std::string_view kImageConnection = "Conexión interrumpida al generar la imagen";
inline constexpr std::string_view kImageAnswerInvalid = "Respuesta de imagen inválida";
inline constexpr std::string_view kImageInvalid = "Imagen inválida";
inline constexpr std::string_view kImageFiltered =
    "Google no generó esa imagen por sus filtros de seguridad. Prueba a describirla de otra forma.";
// Says only that nothing came back, where kImageFiltered names the safety filters as the reason.
inline constexpr std::string_view kImageMissing = "Google no devolvió ninguna imagen.";
inline constexpr std::string_view kVideoConnection = "Conexión interrumpida al pedir el video";
inline constexpr std::string_view kVideoAnswerInvalid = "Respuesta de video inválida";
inline constexpr std::string_view kVideoNotAccepted = "Google no aceptó el video";
// Unlike kStopped, it warns that Google may charge for what was already processed.
inline constexpr std::string_view kVideoStopped = "Generación de video detenida; Google puede cobrar lo ya procesado";
inline constexpr std::string_view kVideoTooLong = "El video tardó demasiado; no lo di por generado";
inline constexpr std::string_view kVideoStatusInvalid = "Estado de video inválido";
// Ends in a colon and a space, so that the reason can be appended directly.
inline constexpr std::string_view kVideoFailedPrefix = "Google no terminó el video: ";
inline constexpr std::string_view kVideoInvalid = "Video inválido";
inline constexpr std::string_view kVideoFiltered =
    "Google no generó ese video por sus filtros de seguridad. Prueba a describirlo de otra forma.";
inline constexpr std::string_view kVideoMissing = "Google terminó sin devolver el video.";

// The status events of a generation.
inline constexpr std::string_view kImageStarting = "Creando la imagen";
inline constexpr std::string_view kVideoStarting = "Creando el video; suele tardar uno o dos minutos";
// Followed by the whole seconds since the operation was accepted and " s".
inline constexpr std::string_view kVideoProgressPrefix = "Creando el video… ";

// The kind labels of the HTTP failure sentences.
inline constexpr std::string_view kImagesKind = "imágenes";
inline constexpr std::string_view kVideoKind = "video";

}  // namespace kavro::vertex::media_gen::text
