/*
 * Builds the mode text from its two arguments alone: a fixed text returned early for code chats,
 * otherwise a chat text joined from three pieces.
 */
#include "vertex/pipeline/mode_instruction.hpp"

#include "vertex/store/chat_kind.hpp"

namespace kavro::vertex::pipeline {

std::string mode_instruction_text(std::string_view kind, bool folder_authorised) {
  if (kind == chat_kind::kCode) {
    return "Estás en modo Código: la persona quiere construir o arreglar software. Háblale como un ingeniero "
           "experto a otro, sin rodeos. Trabajas sobre la carpeta autorizada: lee antes de cambiar, aplica el "
           "cambio mínimo y comprueba con ejecución real en el entorno aislado. Si aún no hay carpeta, pide en "
           "una frase que elija una con el botón de carpeta.";
  }
  std::string text = "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos";
  // Neither clause brings a full stop, since the next line adds it: without a folder the text ends
  // "documentos sin necesitar ninguna carpeta."
  text += folder_authorised ? "; también puedes usar la carpeta autorizada" : " sin necesitar ninguna carpeta";
  text += ".";
  return text;
}

}  // namespace kavro::vertex::pipeline
