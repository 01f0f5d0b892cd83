/*
 * Folds UTF-8 text to a caseless, accentless form and looks for query words in it.
 * SearchFolder::fold lowers ASCII itself and takes other characters through ICU, keeping each
 * result in the folder's map for the next time. search_words folds a query the same way before
 * splitting it. The finding functions compare raw bytes, so their text and words must be folded
 * already, and find_word accepts a byte match only where starts_word does.
 */
#include "common/search_fold.hpp"

#include <sys/types.h>
#include <string.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kavro::common {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The character starting at byte `at` of `text` and its length in bytes; an ill-formed byte is
// U+FFFD, one byte long.
struct Decoded {
  char32_t c;
  std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  UChar32 c = 0;
  auto i = static_cast<std::int32_t>(at);
  // A UTF-8 sequence has at most four bytes, so decoding never looks further. ICU takes 32-bit
  // offsets, so positions must fit in one.
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), at + 4));
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, size, c);
  // ICU may step over several bytes of a broken sequence; a length of one makes each count by
  // itself. E2 82 followed by "a" gives U+FFFD twice, then "a".
  if (c < 0) return {kReplacement, 1};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i) - at};
}

// The character that ends just before byte `at` of `text` (`at` > 0); an ill-formed byte is
// U+FFFD.
char32_t decode_before(std::string_view text, std::size_t at) {
  UChar32 c = 0;
  auto i = static_cast<std::int32_t>(at);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

void append_utf8(char32_t c, std::string& out) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
  if (failed) return;
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// One character's folding: NFKC_Casefold, then NFD, with the non-spacing marks left out.
std::string fold_character(char32_t c) {
  // ICU functions return at once when the status already holds a failure, so one check covers the
  // two calls before it. On failure the folding is empty. For "é", the case folding keeps U+00E9,
  // the decomposition gives "e" and U+0301, and the mark is dropped, leaving "e".
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* casefold = unorm2_getNFKCCasefoldInstance(&status);
  const UNormalizer2* decompose = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return {};
  UChar source[2];
  std::int32_t source_length = 0;
  // The unsafe form checks no bounds; two units are enough for a surrogate pair.
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  // No character's folding is longer than a few dozen code units (the longest compatibility
  // forms are 18); the buffers leave room to spare.
  UChar folded[64];
  const std::int32_t folded_length = unorm2_normalize(casefold, source, source_length, folded, 64, &status);
  UChar parts[256];
  const std::int32_t parts_length = unorm2_normalize(decompose, folded, folded_length, parts, 256, &status);
  if (U_FAILURE(status)) return {};
  std::string out;
  for (std::int32_t i = 0; i < parts_length;) {
    UChar32 part = 0;
    U16_NEXT(parts, i, parts_length, part);
    if (u_charType(part) != U_NON_SPACING_MARK) append_utf8(static_cast<char32_t>(part), out);
  }
  return out;
}

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

bool is_ideograph(char32_t c) {
  return c >= 0x2E80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC) != 0;
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
         (c >= 0x80 && u_isUWhiteSpace(static_cast<UChar32>(c)) != 0);
}

// `word` without the characters other than letters and digits at its ends.
std::string_view trimmed_word(std::string_view word) {
  std::size_t begin = 0;
  while (begin < word.size()) {
    const Decoded d = decode_at(word, begin);
    if (is_word_character(d.c)) break;
    begin += d.length;
  }
  std::size_t end = word.size();
  while (end > begin) {
    const char32_t c = decode_before(word, end);
    if (is_word_character(c)) break;
    // Steps back from the last byte over continuation bytes to the lead byte, so a character is
    // cut whole. In "«sao»" begin is 2 and end goes from 7 to 5, leaving "sao".
    std::size_t before = end - 1;
    while (before > begin && (static_cast<unsigned char>(word[before]) & 0xC0) == 0x80) --before;
    end = before;
  }
  return word.substr(begin, end - begin);
}

}  // namespace

const std::string& SearchFolder::folded_character(char32_t c) {
  auto found = folded_.find(c);
  // References to the map's elements survive later insertions, so the returned string stays valid
  // while the folder lives.
  if (found == folded_.end()) found = folded_.emplace(c, fold_character(c)).first;
  return found->second;
}

void SearchFolder::fold(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins) {
  out.reserve(out.size() + text.size());
  if (origins) origins->reserve(origins->size() + text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A byte below 0x80 is never part of a longer UTF-8 sequence, so it can be handled without
    // decoding or a map lookup.
    if (byte < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 0x20) : static_cast<char>(byte));
      if (origins) origins->push_back(static_cast<std::uint32_t>(at));
      ++at;
      continue;
    }
    const Decoded d = decode_at(text, at);
    const std::string& folded = folded_character(d.c);
    out += folded;
    // One entry per folded byte keeps origins in step with the output: "aß" gives "ass" with
    // origins 0, 1, 1. A character that folds to nothing adds no entry.
    if (origins) origins->insert(origins->end(), folded.size(), static_cast<std::uint32_t>(at));
    at += d.length;
  }
}

std::string fold_for_search(std::string_view text) {
  SearchFolder folder;
  std::string out;
  folder.fold(text, out);
  return out;
}

std::vector<std::string> search_words(std::string_view query) {
  const std::string folded = fold_for_search(query);
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < folded.size()) {
    while (at < folded.size()) {
      const Decoded d = decode_at(folded, at);
      if (!is_space(d.c)) break;
      at += d.length;
    }
    std::size_t end = at;
    while (end < folded.size()) {
      const Decoded d = decode_at(folded, end);
      if (is_space(d.c)) break;
      end += d.length;
    }
    const std::string_view word = trimmed_word(std::string_view(folded).substr(at, end - at));
    // Duplicates are compared after trimming, so "sao, SAO" gives one word. The view points into
    // the local folded text, so the word is copied.
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.emplace_back(word);
    at = end;
  }
  return words;
}

bool starts_word(std::string_view folded, std::size_t at) {
  if (at == 0) return true;
  const char32_t before = decode_before(folded, at);
  // In a run of ideographs each one starts a word. In "xsao" offset 1 does not, since "x" is a
  // letter and "s" is no ideograph.
  if (!is_word_character(before) || is_ideograph(before)) return true;
  return at < folded.size() && is_ideograph(decode_at(folded, at).c);
}

std::size_t find_word(std::string_view folded, std::string_view word, std::size_t from) {
  // An empty word would match at any offset.
  if (word.empty()) return std::string_view::npos;
  while (from <= folded.size()) {
    const void* hit = ::memmem(folded.data() + from, folded.size() - from, word.data(), word.size());
    if (!hit) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - folded.data());
    if (starts_word(folded, at)) return at;
    // Moves one byte on, not a whole word, because matches can overlap: "1.1" in "x1.1.1" is
    // refused at 1, after "x", and found at 3, after the dot.
    from = at + 1;
  }
  return std::string_view::npos;
}

bool holds_every_word(std::string_view folded, std::span<const std::string> words) {
  // Words are sought independently, so one place can satisfy several: "produccion" holds both
  // "pro" and "prod".
  return std::all_of(words.begin(), words.end(),
                     [folded](const std::string& word) { return find_word(folded, word) != std::string_view::npos; });
}

}  // namespace kavro::common
