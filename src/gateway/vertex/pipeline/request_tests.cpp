/*
 * Classifies chat messages by fixed phrases, finds the real objective behind a request to
 * continue, and supplies the mode instruction. The deep research test lower-cases its own input,
 * while the prompt and execute tests expect text already lower-cased. The continuation search
 * reads the message history from newest to oldest and changes nothing in it.
 */
#include "gateway/vertex/pipeline/request_tests.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "gateway/vertex/connection/message_intent.hpp"

namespace kavro::vertex::pipeline {
namespace {

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// Leading Unicode white space off `text` (trailing kept).
std::string_view trim_leading_whitespace(std::string_view text) {
  const std::string_view both = common::trim_unicode_whitespace(text);
  if (both.empty()) return both;
  // The two-sided trim is used just to find where the text starts; the view then runs to the
  // original end.
  return text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

// Some entries are stems, so "profund" covers "profundo", "profunda" and "profundidad". Accents
// are not folded here, which is why both spellings of "investigación" are listed.
constexpr std::array<std::string_view, 9> kDeepResearchMarks = {
    "a fondo", "profund", "deep research", "in depth", "in-depth", "exhaustiv",
    "pesquisa detalhada", "investigación extensa", "investigacion extensa"};

constexpr std::array<std::string_view, 9> kPromptOpenings = {
    "redacta un prompt", "redacta el prompt", "escribe un prompt", "escribe el prompt", "crea un prompt",
    "diseña un prompt", "write a prompt", "draft a prompt", "write the prompt"};

// The space after "y ejecuta " keeps the infinitive "y ejecutar" from matching.
constexpr std::array<std::string_view, 9> kExecuteItPhrases = {
    "y ejecútalo", "y ejecutalo", "y ejecútala", "y ejecutala", "y ejecuta ", "y aplícalo", "y aplicalo",
    "and execute it", "and run it"};

}  // namespace

bool is_deep_research_request(std::string_view message) {
  return contains_any(common::lower_case_unicode(message), kDeepResearchMarks);
}

bool is_prompt_writing_request(std::string_view lowered) {
  // The phrase must open the message; the same words later in the text do not count.
  const std::string_view rest = trim_leading_whitespace(lowered);
  for (std::string_view opening : kPromptOpenings) {
    if (rest.starts_with(opening)) return true;
  }
  return false;
}

bool is_execute_it_request(std::string_view lowered) { return contains_any(lowered, kExecuteItPhrases); }

std::string continuation_objective_message(std::span<const records::JsonValue> messages, std::string_view message) {
  if (!is_continuation_request(message)) return std::string(message);
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const nlohmann::json& entry = it->get();
    if (!entry.is_object()) continue;
    const auto role = entry.find("role");
    if (role == entry.end() || !role->is_string() || role->get_ref<const std::string&>() != "user") continue;
    // Points into the history entry, so text is copied just for the message finally chosen.
    const std::string* taken = nullptr;
    if (const auto objective = entry.find("continuation_objective");
        objective != entry.end() && objective->is_string()) {
      // A text objective takes precedence over the content. If it is blank or itself a request to
      // continue, the search moves to an older message without trying this one's content.
      taken = &objective->get_ref<const std::string&>();
    } else if (const auto content = entry.find("content"); content != entry.end() && content->is_string()) {
      taken = &content->get_ref<const std::string&>();
    }
    if (taken == nullptr || common::trim_unicode_whitespace(*taken).empty() || is_continuation_request(*taken)) continue;
    return *taken;
  }
  // With no usable user message in the history, the continuation request stands as its own
  // objective.
  return std::string(message);
}

std::string mode_instruction_text(std::string_view kind, bool folder_authorised) {
  if (kind == "code") {
    return "Estás en modo Código: la persona quiere construir o arreglar software. Háblale como un ingeniero "
           "experto a otro, sin rodeos. Trabajas sobre la carpeta autorizada: lee antes de cambiar, aplica el "
           "cambio mínimo y comprueba con ejecución real en el entorno aislado. Si aún no hay carpeta, pide en "
           "una frase que elija una con el botón de carpeta.";
  }
  // Built as one sentence: the opening, then one of two folder clauses, then the full stop, so
  // neither clause may carry its own.
  std::string text = "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos";
  text += folder_authorised ? "; también puedes usar la carpeta autorizada" : " sin necesitar ninguna carpeta";
  text += ".";
  return text;
}

}  // namespace kavro::vertex::pipeline
