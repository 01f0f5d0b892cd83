/*
 * Maps each import failure to a fixed Spanish sentence, returned as a view of a string literal
 * that stays valid for the whole run.
 */
#include "history_import/import_failure.hpp"

namespace kavro::history_import {

std::string_view import_failure_text(ImportFailure failure) {
  // Without a default case, compilers can warn when a new failure has no sentence here.
  switch (failure) {
    case ImportFailure::NotExport:
      return "El archivo no es un ZIP ni un JSON: elige el .zip de la exportación o su conversations.json.";
    case ImportFailure::ZipWithoutChats:
      return "El ZIP no contiene conversations.json: no es una exportación de ChatGPT ni de Claude.";
    case ImportFailure::OtherShape:
      return "El JSON no tiene la forma de una exportación de ChatGPT ni de Claude.";
    case ImportFailure::CutOff:
      return "El archivo está cortado: termina antes que sus conversaciones.";
    case ImportFailure::InvalidJson:
      return "El JSON del archivo tiene un error y no se puede leer.";
    case ImportFailure::NotUtf8:
      return "El archivo contiene texto que no es UTF-8.";
    case ImportFailure::ZipClimbs:
      return "El ZIP contiene rutas que salen de su carpeta.";
    case ImportFailure::ZipTooLarge:
      return "El ZIP se expande más allá de un tamaño razonable.";
    // The size is written out in the sentence, so it must be changed together with
    // kMaxExportBytes.
    case ImportFailure::FileTooLarge:
      return "El archivo pesa más de 1 GB, el máximo que se importa.";
    // Likewise tied to kMaxConversationBytes.
    case ImportFailure::ChatTooLarge:
      return "Una conversación del archivo pesa más de 256 MB, el máximo que se importa.";
    case ImportFailure::Unreadable:
      return "No se pudo leer el archivo.";
    case ImportFailure::Stopped:
      return "Importación detenida.";
  }
  // Reached just for a value outside the enumerators.
  return "No se pudo leer el archivo.";
}

}  // namespace kavro::history_import
