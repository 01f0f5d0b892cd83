/*
 * Finds the request that a bare "go on" message refers to, by walking the chat's messages
 * backwards, and separately words the chat's mode for the model. Both functions work only from
 * their arguments and return new strings.
 */
#include "vertex/pipeline/request_tests.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/message_role.hpp"
#include "vertex/connection/chat_kind.hpp"
#include "vertex/connection/message_intent.hpp"

namespace kavro::vertex::pipeline {

std::string continuation_objective_message(std::span<const records::JsonValue> messages, std::string_view message) {
  // A message with a request of its own is returned unchanged, without looking at the history.
  if (!is_continuation_request(message)) return std::string(message);
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const nlohmann::json& entry = it->get();
    if (!entry.is_object()) continue;
    const auto role = entry.find("role");
    if (role == entry.end() || !role->is_string() ||
        role->get_ref<const std::string&>() != records::message_role::kUser) {
      continue;
    }
    const std::string* taken = nullptr;
    if (const auto objective = entry.find("continuation_objective");
        objective != entry.end() && objective->is_string()) {
      // A text objective wins over `content` even when it is blank; the check below then passes
      // over the whole message.
      taken = &objective->get_ref<const std::string&>();
    } else if (const auto content = entry.find("content"); content != entry.end() && content->is_string()) {
      taken = &content->get_ref<const std::string&>();
    }
    // Earlier continuation requests are skipped too, so after "Haz un informe" and several
    // messages that only ask to go on, the search still reaches "Haz un informe".
    if (taken == nullptr || common::trim_unicode_whitespace(*taken).empty() || is_continuation_request(*taken)) continue;
    return *taken;
  }
  // With no usable user message, the continuation request itself is the result.
  return std::string(message);
}

std::string mode_instruction_text(std::string_view kind, bool folder_authorised) {
  // Any other kind, an empty one included, gets the chat text.
  if (kind == chat_kind::kCode) {
    return "Estás en modo Código: la persona quiere construir o arreglar software. Háblale como un ingeniero "
           "experto a otro, sin rodeos. Trabajas sobre la carpeta autorizada: lee antes de cambiar, aplica el "
           "cambio mínimo y comprueba con ejecución real en el entorno aislado. Si aún no hay carpeta, pide en "
           "una frase que elija una con el botón de carpeta.";
  }
  std::string text = "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos";
  text += folder_authorised ? "; también puedes usar la carpeta autorizada" : " sin necesitar ninguna carpeta";
  text += ".";
  return text;
}

}  // namespace kavro::vertex::pipeline
