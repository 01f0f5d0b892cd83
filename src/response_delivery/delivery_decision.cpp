/*
 * Decides from the words of a request and the length of an answer whether the answer becomes a
 * document. Requests are lower-cased and folded before they are compared, so the word lists hold
 * unaccented lower-case forms. explicit_file_request_detect feeds both the decision and the stored
 * record, while document_delivery_wanted adds the forced, length and deep-research cases.
 * report_deliverable_detect stands apart: it looks at an operation's capability and path instead
 * of the request.
 */
#include "response_delivery/delivery_decision.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"

namespace kavro::response_delivery {
namespace {

// Words are compared whole, so each inflected form needs its own entry, already folded: "guárdalo"
// is found as "guardalo".
constexpr std::array<std::string_view, 30> kActionVerbs = {
    "save",    "crea",    "salva",   "crear",   "write",   "guarda",   "salvar",   "export",   "genera",  "create",  "guardar",
    "exporta", "generar", "escribe", "entrega", "deliver", "prepare", "prepara", "guardalo", "exportar", "generate",
    // Portuguese forms that differ from the Spanish ones
    "crie",    "criar",   "gere",    "gerar",   "escreva", "escrever", "salve",   "exporte",  "entregue",
};
// Every entry is also in kActionVerbs. A save verb added only here would have no effect, because
// the action test comes first.
constexpr std::array<std::string_view, 11> kSaveVerbs = {
    "save", "salva", "guarda", "salvar", "export", "guardar", "exporta", "guardalo", "exportar", "salve", "exporte",
};
constexpr std::array<std::string_view, 18> kFileNouns = {
    "pdf",      "file",      "docx",      "xlsx",        "pptx",        "word", "excel", "archivo",
    "fichero",  "artifact",  "document",  "artefacto",   "documento",   "spreadsheet", "presentation",
    "arquivo",  "planilha",  "apresentacao",
};
constexpr std::array<std::string_view, 6> kReportNouns = {"report", "informe", "reporte", "document", "relatorio", "documento"};
constexpr std::array<std::string_view, 8> kFileEndings = {".md", ".txt", ".pdf", ".docx", ".xlsx", ".pptx", ".csv", ".svg"};
constexpr std::array<std::string_view, 9> kDeepResearch = {
    "investigacion profunda", "investigacion a fondo", "deep research",          "pesquisa profunda",
    "pesquisa aprofundada",   "pesquisa a fundo",      "investigacao profunda", "in-depth research",
    "in depth research",
};
constexpr std::string_view kTokenTrim = "\"'(),;[]`";

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Lower case must come first, since fold_accents knows only lower-case letters: "Á" becomes "á"
// and then "a".
std::string normalised(std::string_view text) { return fold_accents(common::lower_case_unicode(text)); }

// The dot keeps "resumen.pdf" as one word, so its ending is not taken for the noun "pdf";
// names_a_file handles such names. Negative values are kept away from the Unicode property
// lookups.
bool is_word_character(UChar32 c) {
  return c == '_' || c == '.' ||
         (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0));
}

bool names_a_file(std::string_view text) {
  for (std::string_view token : common::split_at_white_space(text)) {
    // A web address that ends in ".pdf" does not count as a file name.
    if (token.find("://") != std::string_view::npos) continue;
    const auto first = token.find_first_not_of(kTokenTrim);
    if (first == std::string_view::npos) continue;
    // Quotes, brackets and commas go first, then full stops at the end, so "resumen.pdf." closing
    // a sentence still ends in ".pdf".
    token = token.substr(first, token.find_last_not_of(kTokenTrim) - first + 1);
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (token.empty()) continue;
    for (auto ending : kFileEndings) {
      if (token.ends_with(ending)) return true;
    }
  }
  return false;
}

}  // namespace

std::string fold_accents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 these letters are the byte C3 and one more. C3 is never a continuation byte, so
    // scanning byte by byte cannot match in the middle of another character.
    if (static_cast<unsigned char>(text[i]) == 0xC3 && i + 1 < text.size()) {
      char folded = 0;
      switch (static_cast<unsigned char>(text[i + 1])) {
        case 0xA1: case 0xA3: folded = 'a'; break;  // á ã
        case 0xA7: folded = 'c'; break;             // ç
        case 0xA9: folded = 'e'; break;             // é
        case 0xAD: folded = 'i'; break;             // í
        case 0xB3: folded = 'o'; break;             // ó
        case 0xBA: folded = 'u'; break;             // ú
        default: break;
      }
      if (folded != 0) {
        out.push_back(folded);
        // Skips the second byte of the letter, which would otherwise be copied as a stray byte.
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool explicit_file_request_detect(std::string_view request) {
  const std::string text = normalised(request);
  const auto words = common::split_at_scalars(text, [](std::int32_t c) { return !is_word_character(c); });
  bool action = false, save = false, file_noun = false, report_noun = false;
  for (auto word : words) {
    action |= is_one_of(kActionVerbs, word);
    save |= is_one_of(kSaveVerbs, word);
    file_noun |= is_one_of(kFileNouns, word);
    report_noun |= is_one_of(kReportNouns, word);
  }
  if (!action) return false;
  // "guarda el informe" passes through its save verb and report noun. "crea un informe" has an
  // action verb but no file noun, file name or save verb, so it gives false.
  return file_noun || names_a_file(text) || (save && report_noun);
}

bool deep_research_named(std::string_view request) {
  const std::string text = normalised(request);
  return std::ranges::any_of(kDeepResearch, [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

bool document_delivery_wanted(std::string_view request, std::string_view answer, bool forced) {
  if (forced || explicit_file_request_detect(request)) return true;
  // The + 1 makes the limit exclusive: by length alone, 12,000 characters stay in the chat and
  // 12,001 go to a document. The 2,501 below works the same way for 2,500.
  if (common::has_at_least_scalars(answer, kDocumentThresholdCharacters + 1)) return true;
  return deep_research_named(request) && common::has_at_least_scalars(answer, 2'501);
}

// The mode is fixed and document_delivery_wanted is not consulted, so the caller must already have
// chosen a document.
nlohmann::json decide_delivery(std::string_view request, std::string_view answer) {
  nlohmann::json decision = nlohmann::json::object();
  decision["document_characters"] = static_cast<std::uint64_t>(common::scalar_count(answer));
  decision["explicit_file_requested"] = explicit_file_request_detect(request);
  decision["mode"] = "DOCUMENT_WITH_CHAT_SUMMARY";
  decision["response_truncated"] = false;
  decision["summary_only_changes_visual_presentation"] = true;
  decision["threshold_characters"] = kDocumentThresholdCharacters;
  return decision;
}

bool report_deliverable_detect(std::string_view capability, std::string_view path) {
  if (capability == records::capability::kReport) return true;
  if (capability != records::capability::kWriteFile) return false;
  const std::string lower = common::lower_case_unicode(path);
  if (!lower.ends_with(".md")) return false;
  // The word may stand anywhere in the path, so a folder counts too: "reports/mayo.md" is a
  // report.
  for (std::string_view word : {"informe", "report", "reporte", "relatorio"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kavro::response_delivery
