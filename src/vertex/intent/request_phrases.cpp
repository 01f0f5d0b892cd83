/*
 * Classifies a message by looking for fixed fragments in its lower case. The prompt-writing test
 * looks only at the beginning, the others anywhere in the text; the action test combines the first
 * two with its own fragments, so a change to those phrase lists also changes its answer.
 */
#include "vertex/intent/request_phrases.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "common/utf8.hpp"

namespace kavro::vertex::intent {
namespace {

bool contains_any(std::string_view text, std::span<const std::string_view> fragments) {
  return std::ranges::any_of(fragments, [&](std::string_view f) { return text.find(f) != std::string_view::npos; });
}

// Matched only at the start: "por favor escribe un prompt" is not taken as a prompt request.
constexpr std::array<std::string_view, 9> kPromptWritingOpenings = {
    "redacta un prompt", "redacta el prompt", "escribe un prompt", "escribe el prompt", "crea un prompt",
    "diseña un prompt",  "write a prompt",    "draft a prompt",    "write the prompt",
};

// The space that ends "y ejecuta " keeps it from matching "y ejecutar".
constexpr std::array<std::string_view, 9> kExecuteItPhrases = {
    "y ejecútalo", "y ejecutalo", "y ejecútala", "y ejecutala", "y ejecuta ",
    "y aplícalo",  "y aplicalo",  "and execute it", "and run it",
};

// Cut stems cover several endings: "profund" finds "profundo", "profunda" and "profundidad".
constexpr std::array<std::string_view, 10> kDeepResearchFragments = {
    "a fondo",   "profund",            "deep research",          "in depth",               "in-depth",
    "exhaustiv", "pesquisa detalhada", "investigación extensa", "investigacion extensa", "a fundo",
};

// Matched in this order as plain substrings; "fix ", "inspect " and "review " carry their space.
constexpr std::array<std::string_view, 22> kActionFragments = {
    "corrig",      "correg",  "ejecut",  "analiza",  "analisis", "análisis", "analysis", "analyze",
    "fix ",        "run tests", "genera", "crea un", "investiga", "revisa",  "inspecciona", "corrija",
    "analise",     "execute", "inspect ", "review ", "salva",    "guarda",
};

}  // namespace

bool is_prompt_writing_request(const PreparedMessage& message) {
  const std::string_view rest = common::trim_unicode_whitespace(message.lowered);
  return std::ranges::any_of(kPromptWritingOpenings, [&](std::string_view p) { return rest.starts_with(p); });
}

bool is_execute_it_request(const PreparedMessage& message) { return contains_any(message.lowered, kExecuteItPhrases); }

bool is_deep_research_request(const PreparedMessage& message) {
  return contains_any(message.lowered, kDeepResearchFragments);
}

bool message_requests_action(const PreparedMessage& message) {
  // "escribe un prompt que analiza datos" stops here despite holding "analiza"; with "y ejecútalo"
  // added it goes on and matches. The execute phrase only lifts this barrier: an action fragment
  // must still be found below.
  if (is_prompt_writing_request(message) && !is_execute_it_request(message)) return false;
  return contains_any(message.lowered, kActionFragments);
}

}  // namespace kavro::vertex::intent
