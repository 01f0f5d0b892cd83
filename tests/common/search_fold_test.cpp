// Folding and word matching for search: what a person types against what they wrote, in the three
// languages of the interface, with the characters whose folding is not a plain lower case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/search_fold.hpp"

namespace kavro::common {
namespace {

struct FoldCase {
  const char* text;
  const char* folded;
};

TEST(SearchFold, CaseAccentsAndCompatibilityFormsFoldAway) {
  const FoldCase cases[] = {
      {"Producción", "produccion"},
      {"SÃO PAULO", "sao paulo"},
      {"São Paulo", "sao paulo"},
      {"Café", "cafe"},
      {"Straße", "strasse"},
      {"STRASSE", "strasse"},
      {"Açúcar e maçã", "acucar e maca"},
      {"Ação", "acao"},
      {"Cafe\xCC\x81 con leche", "cafe con leche"},  // a combining accent after the letter
      {"ÅNGSTRÖM", "angstrom"},
      {"İstanbul", "istanbul"},
      {"ﬁnanzas", "finanzas"},                    // a ligature
      {"ＡＢＣ１２３", "abc123"},                  // full-width forms
      {"soft\xC2\xADhyphen", "softhyphen"},       // an ignorable format character
      {"naïve Noël", "naive noel"},
      {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
      {"東京 タワー", "東京 タワー"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(fold_for_search(text), folded) << text;
}

TEST(SearchFold, EveryFoldedByteLeadsBackToTheCharacterItCameFrom) {
  SearchFolder folder;
  const std::string text = "Aß é";
  std::string folded;
  std::vector<std::uint32_t> origins;
  folder.fold(text, folded, &origins);
  EXPECT_EQ(folded, "ass e");
  EXPECT_EQ(origins, (std::vector<std::uint32_t>{0, 1, 1, 3, 4}));
}

struct WordsCase {
  const char* query;
  std::vector<std::string> words;
};

TEST(SearchFold, AQueryIsSplitIntoFoldedWordsWithoutTheirPunctuation) {
  const WordsCase cases[] = {
      {"  Sao   PAULO ", {"sao", "paulo"}},
      {"\"informe\", (final)!", {"informe", "final"}},
      {"report.md", {"report.md"}},
      {"café CAFE cafe", {"cafe"}},
      {"", {}},
      {"     ", {}},
      {"\t\n \xC2\xA0", {}},  // white space of several kinds, a no-break space among them
      {"¿¡ ... !?", {}},
      {"Straße", {"strasse"}},
  };
  for (const auto& [query, words] : cases) EXPECT_EQ(search_words(query), words) << query;
}

struct MatchCase {
  const char* text;
  const char* query;
  bool holds;
};

TEST(SearchFold, EveryWordMustStartAWordOfTheTextInAnyOrder) {
  const MatchCase cases[] = {
      {"La Producción de São Paulo", "produccion", true},
      {"La Producción de São Paulo", "sao paulo", true},
      {"La Producción de São Paulo", "paulo sao", true},
      {"La Producción de São Paulo", "prod pau", true},           // starts of words
      {"La Producción de São Paulo", "duccion", false},           // inside a word
      {"La Producción de São Paulo", "produccion madrid", false},  // one word missing
      {"Un café solo", "CAFE", true},
      {"Wohnung in der Hauptstraße", "STRASSE", false},  // inside "hauptstrasse"
      {"Die Straße ist lang", "strasse", true},
      {"Fim de semana: açaí", "acai", true},
      {"weekend-plans.md", "plans", true},
      {"report_final.docx", "final", true},
      {"東京タワーへ行く", "タワー", true},  // no spaces between words of this script
      {"Fin de semana", "", true},
  };
  for (const auto& [text, query, holds] : cases) {
    EXPECT_EQ(holds_every_word(fold_for_search(text), search_words(query)), holds) << text << " / " << query;
  }
}

TEST(SearchFold, AVeryLongQueryIsSplitAndMatchedWithoutTrouble) {
  std::string query;
  for (int i = 0; i < 1'000; ++i) query += "palabra ";  // 8,000 characters, one word
  query += std::string(2'000, 'x');
  const auto words = search_words(query);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_FALSE(holds_every_word(fold_for_search("una palabra"), words));
  EXPECT_TRUE(holds_every_word(fold_for_search("palabra " + std::string(2'000, 'X')), words));
}

TEST(SearchFold, FindWordSkipsMatchesInsideWords) {
  const std::string folded = fold_for_search("Subplan, Plan B, planes");
  EXPECT_EQ(find_word(folded, "plan"), 9u);
  EXPECT_EQ(find_word(folded, "plan", 10), 17u);
  EXPECT_EQ(find_word(folded, "plan", 18), std::string::npos);
  EXPECT_EQ(find_word(folded, ""), std::string::npos);
}

}  // namespace
}  // namespace kavro::common
