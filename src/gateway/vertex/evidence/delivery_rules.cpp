/*
 * Decides from word lists and length limits whether an answer becomes a document, and cleans up
 * answers wrapped in a Markdown fence. Requests are lower-cased and accent-folded before matching,
 * so the lists hold plain unaccented forms. The explicit file test feeds both the yes-or-no
 * decision and the stored record, while the report test and the fence unwrapping work on their own
 * inputs. Nothing is kept between calls.
 */
#include "gateway/vertex/evidence/delivery_rules.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "gateway/vertex/evidence/text_scan.hpp"

namespace kavro::vertex::verdict {
namespace {

using nlohmann::json;

// Matched against whole words, so each verb form that should count needs its own entry; a stem
// would match nothing but itself.
constexpr std::array<std::string_view, 21> kActionVerbs = {
    "save",    "crea",    "salva",   "crear",   "write",    "guarda",   "salvar",
    "export",  "genera",  "create",  "guardar", "exporta",  "generar",  "escribe",
    "entrega", "deliver", "prepare", "prepara", "guardalo", "exportar", "generate",
};
constexpr std::array<std::string_view, 9> kSaveVerbs = {
    "save", "salva", "guarda", "salvar", "export", "guardar", "exporta", "guardalo", "exportar",
};
constexpr std::array<std::string_view, 15> kFileNouns = {
    "pdf",      "file",     "docx",      "xlsx",      "pptx",        "word",        "excel", "archivo",
    "fichero",  "artifact", "document",  "artefacto", "documento",   "spreadsheet", "presentation",
};
constexpr std::array<std::string_view, 6> kReportNouns = {
    "report", "informe", "reporte", "document", "relatorio", "documento",
};
constexpr std::array<std::string_view, 8> kFileEndings = {
    ".md", ".txt", ".pdf", ".docx", ".xlsx", ".pptx", ".csv", ".svg",
};
constexpr std::array<std::string_view, 4> kDeepResearchRequests = {
    "investigacion profunda", "investigacion a fondo", "deep research", "pesquisa profunda",
};
constexpr std::string_view kTokenEdgeMarks = "\"'(),;[]`";

// Lower case must come first, because the folding table holds just lower-case accented letters;
// "Á" becomes "á" and then "a".
std::string normalised(std::string_view text) { return fold_accents(common::lower_case_unicode(text)); }

bool is_one_of(std::string_view word, std::span<const std::string_view> list) {
  return std::ranges::find(list, word) != list.end();
}

// The words of normalised text: runs of alphanumeric characters, "_" and ".".
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for malformed bytes, which therefore end a word. The dot
    // counts as part of a word, so "resumen.pdf" stays whole and does not match the noun "pdf";
    // names_a_file is what recognises it.
    const bool part = c == '_' || c == '.' || (c >= 0 && is_alphanumeric(static_cast<char32_t>(c)));
    if (part && !in_word) {
      in_word = true;
      word_start = static_cast<std::size_t>(start);
    } else if (!part && in_word) {
      in_word = false;
      words.push_back(text.substr(word_start, static_cast<std::size_t>(start) - word_start));
    }
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

// Looks at tokens split on white space rather than at words, because the "://" that marks a web
// address would be lost in words_of.
bool names_a_file(std::string_view text) {
  for (std::string_view token : split_white_space(text)) {
    if (token.find("://") != std::string_view::npos) continue;
    const std::size_t first = token.find_first_not_of(kTokenEdgeMarks);
    if (first == std::string_view::npos) continue;
    // Edge marks come off before final dots: "(resumen.pdf.)" becomes "resumen.pdf." and then
    // "resumen.pdf", which ends in a known ending. A token of dots alone ends up empty and is
    // passed over.
    token = token.substr(first, token.find_last_not_of(kTokenEdgeMarks) - first + 1);
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (token.empty()) continue;
    if (std::ranges::any_of(kFileEndings, [&](std::string_view e) { return token.ends_with(e); })) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Replaces each listed two-byte letter by one ASCII byte, so the result can be shorter than the
// input. Other bytes are copied singly; in UTF-8 a match cannot begin inside another character, so
// those characters stay intact.
std::string fold_accents(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 7> kFolds = {{
      {"á", 'a'}, {"ã", 'a'}, {"ç", 'c'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'},
  }};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool folded = false;
    for (const auto& [from, to] : kFolds) {
      if (text.substr(i).starts_with(from)) {
        out.push_back(to);
        i += from.size();
        folded = true;
        break;
      }
    }
    if (!folded) out.push_back(text[i++]);
  }
  return out;
}

// An action verb is required in every case, even when a file is named. "guarda el informe" passes
// through the save verb and report noun, but "crea un informe" does not, since "crea" is no save
// verb and "informe" is no file noun.
bool explicit_file_request_detect(std::string_view request) {
  const std::string text = normalised(request);
  const std::vector<std::string_view> words = words_of(text);
  if (!std::ranges::any_of(words, [](std::string_view w) { return is_one_of(w, kActionVerbs); })) return false;
  const auto any_word = [&](std::span<const std::string_view> list) {
    return std::ranges::any_of(words, [&](std::string_view w) { return is_one_of(w, list); });
  };
  if (any_word(kFileNouns) || names_a_file(text)) return true;
  return any_word(kSaveVerbs) && any_word(kReportNouns);
}

bool document_delivery_wanted(std::string_view request, std::string_view document, bool forced) {
  if (forced || explicit_file_request_detect(request)) return true;
  // Counted in characters rather than bytes, so accented text does not reach the limits sooner.
  // Both limits are strict: exactly 12,000 characters, or 2,500 for deep research, is not enough.
  const std::size_t characters = character_count(document);
  if (characters > kChatAnswerCharacters) return true;
  const std::string text = normalised(request);
  if (std::ranges::any_of(kDeepResearchRequests, [&](std::string_view r) { return text.find(r) != std::string::npos; })) {
    return characters > 2'500;
  }
  return false;
}

// Builds the record without testing whether delivery is wanted; the mode is fixed. The request is
// tested afresh here, so a delivery that was forced or caused by length can still record
// explicit_file_requested as false.
json decide_delivery(std::string_view request, std::string_view document) {
  return {
      {"document_characters", static_cast<std::uint64_t>(character_count(document))},
      {"explicit_file_requested", explicit_file_request_detect(request)},
      {"mode", "DOCUMENT_WITH_CHAT_SUMMARY"},
      {"response_truncated", false},
      {"summary_only_changes_visual_presentation", true},
      {"threshold_characters", static_cast<std::uint64_t>(kChatAnswerCharacters)},
  };
}

bool report_request_detect(std::string_view capability, std::string_view path) {
  if (capability == "report") return true;
  if (capability != "write_file") return false;
  const std::string lowered = common::lower_case_unicode(path);
  if (!lowered.ends_with(".md")) return false;
  // The whole path is searched, folders included, so "informes/notas.md" counts as a report.
  return std::ranges::any_of(std::array<std::string_view, 4>{"informe", "report", "reporte", "relatorio"},
                             [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

std::string markdown_fence_block_extract(std::string_view answer) {
  std::vector<std::string_view> lines;
  common::for_each_line(answer, [&](std::size_t, std::string_view line) {
    lines.push_back(line);
    return true;
  });
  // A final line feed ends the last line; it starts no empty one.
  const auto trimmed = [](std::string_view line) { return common::trim_unicode_whitespace(line); };

  // The line count stands for "not found", here and for the closing fence below.
  std::size_t open = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string lowered = ascii_lower(trimmed(lines[i]));
    if (lowered == "```md" || lowered == "```markdown" || lowered == "~~~md" || lowered == "~~~markdown") {
      open = i;
      break;
    }
  }
  if (open == lines.size()) return std::string(answer);

  std::size_t close = lines.size();
  // Searching from the end picks the last bare fence, so code blocks nested inside the Markdown
  // stay in the body. The decrement inside the condition lets the unsigned index reach 0 without
  // wrapping.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string_view line = trimmed(lines[i]);
    if (line == "```" || line == "~~~") {
      close = i;
      break;
    }
  }
  if (close == lines.size() || close < open + 2) return std::string(answer);

  std::string body;
  bool heading = false;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (i > open + 1) body.push_back('\n');
    body.append(lines[i]);
    // The line is tested untrimmed, so an indented "#" does not count as a heading.
    heading = heading || lines[i].starts_with('#');
  }
  // Doubling avoids rounding: in an answer of 100 characters a body of 50 passes and one of 49
  // does not. The body is measured before it is trimmed.
  if (2 * character_count(body) < character_count(answer) || !heading) return std::string(answer);
  return std::string(trimmed(body));
}

}  // namespace kavro::vertex::verdict
