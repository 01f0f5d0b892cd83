/*
 * Finds the document names that a written objective asks for. objective_words lower-cases the
 * text, folds its accents and cuts it into words; objective_requested_output_files then looks for
 * a verb and, after it, a word with a document extension. The search compares bytes with
 * lower-case, unaccented tables, so it depends on words prepared by the first function. File names
 * therefore come back in that folded form, not as they were typed.
 */
#include "agent/objective_files.hpp"
#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"

namespace kavro::agent {

namespace {

constexpr std::array<std::string_view, 15> kVerbs = {
    "save",  "crea",    "salva",   "crear",   "write",   "guarda",   "export",   "genera",
    "create", "guardar", "exporta", "generar", "escribe", "exportar", "generate",
};
// The declared size has to equal the number of entries. A spare slot would hold an empty text,
// which any name ends with, so has_document_extension would accept every word; a spare slot in
// kVerbs would match a word of pure punctuation.
constexpr std::array<std::string_view, 8> kExtensions = {".md", ".txt", ".docx", ".pdf", ".xlsx", ".csv", ".pptx", ".svg"};
constexpr std::size_t kWindowWords = 12;
constexpr std::string_view kFileNameTrim = "\"'(),.:;[]`";

// The vowel that a two-byte UTF-8 sequence C3 xx folds to, or 0 to keep it.
char folded_vowel(unsigned char second) {
  if (second >= 0xA0 && second <= 0xA4) return 'a';  // à á â ã ä
  if (second >= 0xA8 && second <= 0xAB) return 'e';  // è é ê ë
  if (second >= 0xAC && second <= 0xAF) return 'i';  // ì í î ï
  if (second >= 0xB2 && second <= 0xB6) return 'o';  // ò ó ô õ ö
  if (second >= 0xB9 && second <= 0xBC) return 'u';  // ù ú û ü
  return 0;
}

std::string fold_accents(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test keeps a C3 at the very end of the text from reading past it.
    if (static_cast<unsigned char>(text[i]) == 0xC3 && i + 1 < text.size()) {
      if (const char vowel = folded_vowel(static_cast<unsigned char>(text[i + 1]))) {
        folded.push_back(vowel);
        ++i;
        continue;
      }
    }
    folded.push_back(text[i]);
  }
  return folded;
}

bool is_letter_or_digit(UChar32 c) {
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0);
}

// `word` without the characters at both ends that are not letters or digits.
std::string_view strip_to_letters_and_digits(std::string_view word) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (is_letter_or_digit(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (is_letter_or_digit(c)) break;
    end = previous;
  }
  return word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trim_file_name(std::string_view word) {
  // The dot is in the trimmed set, so "(informe.md)." gives "informe.md", while a bare ".md"
  // becomes "md" and does not count as a document name.
  const auto first = word.find_first_not_of(kFileNameTrim);
  if (first == std::string_view::npos) return {};
  const auto last = word.find_last_not_of(kFileNameTrim);
  return word.substr(first, last - first + 1);
}

bool has_document_extension(std::string_view name) {
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::string_view ext) { return name.ends_with(ext); });
}

bool is_verb(std::string_view word) {
  const std::string_view stripped = strip_to_letters_and_digits(word);
  return std::find(kVerbs.begin(), kVerbs.end(), stripped) != kVerbs.end();
}

}  // namespace

std::vector<std::string> objective_words(std::string_view objective) {
  // Lower-casing comes first because folded_vowel knows just the lower-case letters: É is C3 89,
  // which it would keep, but é is C3 A9 and becomes e.
  const std::string text = fold_accents(common::lower_case_unicode(objective));
  std::vector<std::string> words;
  for (const std::string_view word : common::split_at_white_space(text)) words.emplace_back(word);
  return words;
}

std::vector<std::string> objective_requested_output_files(std::span<const std::string> words) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_verb(words[i])) continue;
    // There is at least one word here, so size() - 1 cannot wrap. With 10 words and a verb at
    // index 3, last is min(9, 15), and indexes 4 to 9 are searched.
    const std::size_t last = std::min(words.size() - 1, i + kWindowWords);
    for (std::size_t j = i + 1; j <= last; ++j) {
      const std::string_view name = trim_file_name(words[j]);
      if (has_document_extension(name)) {
        files.emplace_back(name);
        break;
      }
    }
  }
  return files;
}

}  // namespace kavro::agent
