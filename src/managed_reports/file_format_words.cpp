/*
 * Decides whether a text names a file format, and separately whether an extension is something
 * other than pdf. text_mentions_file_name cuts the text at white space and gives each piece to
 * names_a_format, which compares its normalised form with the two tables below. The first hit ends
 * the scan.
 */
#include "managed_reports/file_format_words.hpp"

#include "common/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kavro::managed_reports {
namespace {

// Matched against the whole lower-cased word, so entries must be in lower case; "pdfs" is no
// match. The endings below need to fit just the word's tail.
constexpr std::array<std::string_view, 14> kFormatWords = {
    "pdf",         "csv",          "svg",          "docx",          "xlsx",
    "pptx",        "word",         "excel",        "powerpoint",    "spreadsheet",
    "presentation", "presentacion", "presentación", "apresentação"};
constexpr std::array<std::string_view, 8> kFormatEndings = {".md",   ".txt",  ".pdf", ".docx",
                                                            ".xlsx", ".pptx", ".csv", ".svg"};

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool alphanumeric(UChar32 c) {
  // ICU's decoding macros give a negative value for malformed UTF-8.
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool kept_at_edge(UChar32 c) { return c == '.' || alphanumeric(c); }

// `word` trimmed as the test wants it, lower-cased.
std::string normalised(std::string_view word) {
  const auto length = static_cast<std::int32_t>(word.size());
  std::int32_t start = 0;
  while (start < length) {
    // U8_NEXT moves its index past the character, so a copy is used and start advances only when
    // that character is dropped.
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes_of(word), next, length, c);
    if (kept_at_edge(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes_of(word), start, previous, c);
    if (kept_at_edge(c)) break;
    end = previous;
  }
  std::string_view trimmed =
      word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  // "(Report.PDF)," loses its brackets and comma and becomes "report.pdf". Dots survive the edge
  // loops so that ".md" keeps its leading one; trailing dots are removed just above, and "..."
  // ends up empty.
  return common::lower_case_unicode(trimmed);
}

bool names_a_format(std::string_view word) {
  // Tested on the raw word, before trimming can change it.
  if (word.find("://") != std::string_view::npos) return false;
  const std::string lowered = normalised(word);
  if (lowered.empty()) return false;
  if (std::find(kFormatWords.begin(), kFormatWords.end(), lowered) != kFormatWords.end()) return true;
  return std::any_of(kFormatEndings.begin(), kFormatEndings.end(),
                     [&](std::string_view ending) { return lowered.ends_with(ending); });
}

}  // namespace

bool text_mentions_file_name(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  std::int32_t word_start = 0;
  while (at < length) {
    // Remembers where the character begins, since at moves past it: a word ends at here and the
    // next starts at at. In a run of spaces here equals word_start, so no empty word is tested.
    const std::int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes_of(text), at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (here > word_start &&
          names_a_format(text.substr(static_cast<std::size_t>(word_start),
                                     static_cast<std::size_t>(here - word_start)))) {
        return true;
      }
      word_start = at;
    }
  }
  // The last word has no white space after it and is tested here; empty text gives false.
  return length > word_start &&
         names_a_format(text.substr(static_cast<std::size_t>(word_start)));
}

bool pdf_extension_check(std::string_view extension) {
  // The extension is expected without its dot: "PDF" gives false, while ".pdf" has four characters
  // and gives true.
  if (extension.size() != 3) return true;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return !(lower(extension[0]) == 'p' && lower(extension[1]) == 'd' && lower(extension[2]) == 'f');
}

}  // namespace kavro::managed_reports
