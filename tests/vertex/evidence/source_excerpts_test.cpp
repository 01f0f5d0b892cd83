/*
 * Checks how passages are picked from pages already read, so that a query sees the parts that
 * matter. Query words are collected first; then each page is cut into overlapping windows that are
 * scored by those words, and the chosen windows form one block per source. The blocks are ordered
 * by score and added within a budget of characters. The expected text is built from slices of the
 * same generated pages, so a wrong window start shows at once.
 */
#include "vertex/evidence/source_excerpts.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kavro::vertex {
namespace {

// `length` ASCII characters of filler with `words` written at the given offsets.
std::string filler_page(std::size_t length, const std::vector<std::pair<std::size_t, std::string>>& words = {}) {
  // Filler in ASCII makes byte offsets equal character offsets, so the tests can cut the expected
  // windows with substr.
  std::string text(length, '.');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i / 7) % 3);  // "aaaaaaabbbbbbbccc…"
  // The word replaces as many bytes as it has, so the page keeps its length and later offsets stay
  // right.
  for (const auto& [at, word] : words) text.replace(at, word.size(), word);
  return text;
}

// The tests pass the URL as the label when a source has no title, which is the fallback they
// expect.
std::string block_header(const std::string& label, const std::string& url) { return "[Fuente: " + label + " — " + url + "]\n"; }
const std::string kExcerptSep = " […] ";

// A word needs at least five characters, which drops año, 2026 and casa. The underscore separates
// words, so casa_grande leaves grande.
TEST(SourceExcerpts, QueryWordsAreTheLongerWordsOnce) {
  std::set<std::string> words;
  query_word_set("el puerto, año 2026: ñandúes y ñandúes; casa_grande", words);
  EXPECT_EQ(words, (std::set<std::string>{"puerto", "ñandúes", "grande"}));
}

// Windows are 1,800 characters long and start every 1,500, so neighbours share 300. The word at
// 2,000 falls in the window from 1,500 to 3,300 alone, and the one at 6,500 in the window from
// 6,000 to 7,800 alone. Matching ignores case and accepts part of a word, since puertos scores for
// puerto.
TEST(SourceExcerpts, EachSourceShowsItsBestWindowsInTextOrder) {
  const std::string url = "https://a.example/p";
  const std::string plain = filler_page(9'000);
  const std::string second_and_fifth = filler_page(9'000, {{2'000, "puerto"}, {6'500, "PUERTO"}});
  const std::string one_scores = filler_page(4'800, {{200, "puertos"}});
  const std::string short_page = filler_page(1'801);
  struct Case {
    const char* name;
    std::string text;
    std::string query;
    std::string excerpts;
  };
  const Case cases[] = {
      {"no query word: the first three windows, overlaps repeated", plain, "el mar",
       plain.substr(0, 1'800) + kExcerptSep + plain.substr(1'500, 1'800) + kExcerptSep + plain.substr(3'000, 1'800)},
      {"only the scoring windows, in text order, in their own case", second_and_fifth, "Puerto abre",
       second_and_fifth.substr(1'500, 1'800) + kExcerptSep + second_and_fifth.substr(6'000, 1'800)},
      {"one scoring window among three", one_scores, "puerto", one_scores.substr(0, 1'800)},
      {"1,801 characters give two windows", short_page, "", short_page.substr(0, 1'800) + kExcerptSep + short_page.substr(1'500)},
      {"an empty text", "", "puerto", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ReadSourceEntry> sources{{url, "Título", c.text}};
    // The budget is far above the size of any case, so the choice of windows is the only thing
    // that shortens the text.
    EXPECT_EQ(source_excerpts_block(sources, c.query, 1'000'000), block_header("Título", url) + c.excerpts + "\n\n");
  }
  // A four-character query word is ignored; a five-character one counts.
  const std::string abre = filler_page(4'800, {{4'000, "abrir"}});
  const std::vector<ReadSourceEntry> source{{url, "", abre}};
  EXPECT_EQ(source_excerpts_block(source, "abre", 1'000'000),
            block_header(url, url) + abre.substr(0, 1'800) + kExcerptSep + abre.substr(1'500, 1'800) + kExcerptSep + abre.substr(3'000) + "\n\n");
  // The word at 4,000 lies in the last window alone, which starts at 3,000 and ends with the page
  // at 4,800.
  EXPECT_EQ(source_excerpts_block(source, "abrir", 1'000'000), block_header(url, url) + abre.substr(3'000) + "\n\n");
}

// The word puerto occurs twice in "Dos", once in "Uno" and in neither of the others. Pages without
// a match still get a block, after the ones that score.
TEST(SourceExcerpts, BlocksGoBestFirstWhileTheyFitTheBudget) {
  const ReadSourceEntry none{"https://n.example/", "Nada", "sin coincidencias aquí"};
  const ReadSourceEntry two{"https://t.example/", "Dos", "puerto y puerto"};
  const ReadSourceEntry one{"https://o.example/", "Uno", "un puerto"};
  const ReadSourceEntry other_none{"https://m.example/", "", "otra página"};
  const std::string block_two = block_header("Dos", two.url) + two.text + "\n\n";
  const std::string block_one = block_header("Uno", one.url) + one.text + "\n\n";
  const std::string block_none = block_header("Nada", none.url) + none.text + "\n\n";
  const std::string block_other = block_header(other_none.url, other_none.url) + other_none.text + "\n\n";
  const std::vector<ReadSourceEntry> sources{none, two, one, other_none};

  // Equal totals keep their source order.
  EXPECT_EQ(source_excerpts_block(sources, "puerto", 100'000), block_two + block_one + block_none + block_other);
  // The first block always goes in; the first that does not fit ends the text, even when a later
  // one would fit.
  EXPECT_EQ(source_excerpts_block(sources, "puerto", 5), block_two);
  const std::vector<ReadSourceEntry> long_first{two, {"https://l.example/", "Largo", "puerto " + std::string(500, 'x')}, one};
  const std::size_t two_characters = 52;  // the block of "Dos" counted in characters
  // The budget is 132 characters. After the 52 of the first block, the long one needs 546 and does
  // not fit; "Uno" needs 46 and would, but the text has already ended.
  EXPECT_EQ(source_excerpts_block(long_first, "puerto", two_characters + 80), block_two);
  EXPECT_EQ(source_excerpts_block({}, "puerto", 100), "");
}

}  // namespace
}  // namespace kavro::vertex
