#pragma once
// Text folded for search, so that what a person types finds what they wrote whatever its case and
// accents: "produccion" finds "Producción", "sao" finds "São", "STRASSE" finds "Straße".
//
// Folding takes each character on its own: its Unicode case folding with compatibility forms
// (ICU's NFKC_Casefold: "ß" becomes "ss", "ﬁ" "fi", a full-width "Ａ" "a", ignorable format
// characters nothing), then its canonical decomposition, with every non-spacing mark left out
// ("é" becomes "e", a combining accent nothing). Character by character, the folding of a text is
// the folded characters side by side, so a folded byte can be traced back to the character it
// came from. An ill-formed byte folds as U+FFFD.
//
// A word of a query is found where it starts a word of the folded text: at the text's start, or
// after a character that is neither a letter nor a digit, or beside an ideograph (scripts written
// without spaces).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavro::common {

// Folds texts, remembering the folding of each character other than ASCII that it met: one
// folder serves many texts (a whole store) cheaply. Not shared between threads.
class SearchFolder {
 public:
  // Appends the folded form of UTF-8 `text` to `out`. With `origins`, appends for each byte
  // written the offset in `text` of the character it came from.
  void fold(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins = nullptr);

 private:
  const std::string& folded_character(char32_t c);

  std::unordered_map<char32_t, std::string> folded_;
};

// The folded text of `text`.
std::string fold_for_search(std::string_view text);

// The words of a query: its folded text split at white space, each word without the characters
// other than letters and digits at its two ends, empty words left out, each word once, in the
// order first met. A query of only spaces or punctuation has none.
std::vector<std::string> search_words(std::string_view query);

// Whether a match at byte `at` of folded text `folded` starts a word (see above).
bool starts_word(std::string_view folded, std::size_t at);

// The first place at or after `from` where `word` starts a word of `folded`, or npos.
std::size_t find_word(std::string_view folded, std::string_view word, std::size_t from = 0);

// Whether every one of `words` starts a word somewhere in `folded` (true for no words).
bool holds_every_word(std::string_view folded, std::span<const std::string> words);

}  // namespace kavro::common
