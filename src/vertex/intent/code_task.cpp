/*
 * Decides whether a message asks for software work by comparing its words with fixed lists.
 * Requests to write a prompt are settled first, with the help of the request phrase tests; what
 * remains is cut into sentences, and each is searched for an action verb followed closely by a
 * fitting object. The words are views into the message's lowered text, so they are valid only
 * while that message lives.
 */
#include "vertex/intent/code_task.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vertex/intent/request_phrases.hpp"

namespace kavro::vertex::intent {
namespace {

using Words = std::vector<std::string_view>;

// Words are compared byte for byte after lower-casing, so an entry must be a single lower-case
// word, and a spelling without accents needs its own entry. An entry with a space or hyphen could
// not match, since words are cut there.
constexpr std::array<std::string_view, 14> kCodeObjectWords = {
    "código", "codigo", "code", "aplicación", "application", "app", "script", "software", "python", "rust", "react", "node",
    "aplicação", "aplicativo"};
// Meeting one of these first ends the verb's search: in "crea un informe sobre python", "informe"
// stops it before "python" is reached.
constexpr std::array<std::string_view, 21> kNonCodeObjectWords = {
    "informe", "reporte", "manual", "documento", "explicación", "explicacion", "prompt", "plan",
    "tabla", "investigación", "investigacion", "análisis", "analisis", "report", "document", "explanation",
    "relatório", "explicação", "tabela", "pesquisa", "análise"};
constexpr std::array<std::string_view, 6> kClauseStopWords = {"y", "pero", "and", "but", "e", "mas"};
// Only the word directly before the verb is compared with this list.
constexpr std::array<std::string_view, 17> kVerbNegators = {
    "no", "ni", "de", "al", "sin", "not", "nor", "como", "para", "never", "cómo", "sobre", "without",
    "não", "nem", "sem", "nunca"};
constexpr std::array<std::string_view, 12> kPromptCodeWords = {
    "code", "rust", "react", "codigo", "script", "python", "código", "project", "proyecto", "software", "aplicación", "application"};

// Spanish and English, then the Portuguese forms that differ.
constexpr std::array<std::string_view, 10> kCreationVerbs = {"crea",  "create",   "build",     "programa", "desarrolla",
                                                             "implementa", "crie", "construa", "desenvolva", "implemente"};
constexpr std::array<std::string_view, 6> kRepairVerbs = {"corrige", "corregir", "depura", "fix", "corrija", "depure"};
constexpr std::array<std::string_view, 4> kRunVerbs = {"ejecuta", "run", "execute", "rode"};
constexpr std::array<std::string_view, 3> kRepairExtraObjects = {"proyecto", "project", "projeto"};
constexpr std::array<std::string_view, 3> kRunExtraObjects = {"pruebas", "tests", "testes"};

// Counted from the verb: a verb at index 0 can reach an object at index 12, not 13.
constexpr std::size_t kVerbReach = 12;

template <std::size_t N>
bool listed(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

enum class Family { None, Creation, Repair, Run };

Family verb_family(std::string_view word) {
  if (listed(word, kCreationVerbs)) return Family::Creation;
  if (listed(word, kRepairVerbs)) return Family::Repair;
  if (listed(word, kRunVerbs)) return Family::Run;
  return Family::None;
}

// The family widens the shared object list: "run tests" and "fix project" match, while "fix tests"
// and "create project" do not.
bool is_family_object(Family family, std::string_view word) {
  if (listed(word, kCodeObjectWords)) return true;
  if (family == Family::Repair) return listed(word, kRepairExtraObjects);
  if (family == Family::Run) return listed(word, kRunExtraObjects);
  return false;
}

bool is_sentence_end(UChar32 c) { return c == '\n' || c == '.' || c == '!' || c == '?' || c == ';'; }

bool is_word_character(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed bytes; the first test makes them separators and
  // keeps them away from the ICU property lookups.
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

// The sentences of `text`, each as its words; with `split_sentences` false, one sentence.
std::vector<Words> sentences_of(std::string_view text, bool split_sentences) {
  std::vector<Words> sentences(1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // -1 means that no word is open.
  std::int32_t word_start = -1;
  std::int32_t i = 0;
  auto close_word = [&](std::int32_t end) {
    if (word_start >= 0) sentences.back().push_back(text.substr(word_start, end - word_start));
    word_start = -1;
  };
  while (i < length) {
    // U8_NEXT moves `i` past the character, so its first byte is kept here: that is where a word
    // starts or the previous one ends.
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (is_word_character(c)) {
      if (word_start < 0) word_start = at;
      continue;
    }
    close_word(at);
    // A final "." leaves an empty last sentence, which the scan passes over.
    if (split_sentences && is_sentence_end(c)) sentences.emplace_back();
  }
  // Without this, a word that runs to the end of the text would be lost.
  close_word(length);
  return sentences;
}

bool sentence_has_code_task(const Words& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Family family = verb_family(words[i]);
    if (family == Family::None) continue;
    if (i > 0 && listed(words[i - 1], kVerbNegators)) continue;
    // The loop body runs only when there are words, so size() - 1 cannot wrap around.
    const std::size_t last = std::min(words.size() - 1, i + kVerbReach);
    for (std::size_t j = i + 1; j <= last; ++j) {
      const std::string_view word = words[j];
      // The break ends the search for this verb only. In "crea un informe y ejecuta tests", "crea"
      // stops at "informe", but the outer loop goes on to "ejecuta", which finds "tests".
      if (listed(word, kNonCodeObjectWords)) break;
      if (is_family_object(family, word)) return true;
      if (listed(word, kClauseStopWords)) break;
    }
  }
  return false;
}

}  // namespace

bool is_code_task_request(const PreparedMessage& message) {
  const std::string_view lowered = message.lowered;
  const bool prompt = is_prompt_writing_request(message);
  const bool execute = is_execute_it_request(message);
  if (prompt && !execute) return false;
  // Here one code word anywhere is enough, with no verb or distance needed. If none is found, the
  // sentence scan below still decides.
  if (prompt && execute) {
    const std::vector<Words> whole = sentences_of(lowered, false);
    for (std::string_view word : whole.front()) {
      if (listed(word, kPromptCodeWords)) return true;
    }
  }
  for (const Words& sentence : sentences_of(lowered, true)) {
    if (sentence_has_code_task(sentence)) return true;
  }
  return false;
}

}  // namespace kavro::vertex::intent
