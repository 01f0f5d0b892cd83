// The one-pass keyword automaton against the plain definition (every keyword sought with a
// substring search), on overlapping keywords, shared prefixes and suffixes, multi-byte text.
#include "gateway/router/keyword_set.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavro::gateway::router {
namespace {

std::uint32_t naive_scan(std::span<const KeywordSet::Entry> entries, std::string_view text) {
  std::uint32_t found = 0;
  for (const auto& entry : entries) {
    if (text.find(entry.keyword) != std::string_view::npos) found |= entry.groups;
  }
  return found;
}

TEST(KeywordSet, ReportsTheGroupsOfEveryKeywordFoundOverlapsIncluded) {
  const KeywordSet::Entry entries[] = {
      {"he", 1u << 0}, {"she", 1u << 1}, {"his", 1u << 2}, {"hers", 1u << 3},
      {"report ", 1u << 4}, {"report", 1u << 5}, {"análisis", 1u << 6}, {"a", 1u << 7},
      {"sis", (1u << 8) | (1u << 9)},
  };
  const KeywordSet set(entries);
  const std::string_view texts[] = {
      "", "ushers", "shis", "the report", "the report is late", "análisis", "analisis", "x",
      "reportreport ", "her", "hhhers", "ANÁLISIS", "é", "\xff\xfe", std::string_view("he\0she", 6),
  };
  for (const auto text : texts) {
    EXPECT_EQ(set.scan(text), naive_scan(entries, text)) << text;
  }
}

TEST(KeywordSet, AgreesWithSubstringSearchOnRandomText) {
  const KeywordSet::Entry entries[] = {
      {"ab", 1u << 0}, {"bab", 1u << 1}, {"abc", 1u << 2}, {"cab", 1u << 3}, {"aaa", 1u << 4},
      {"bc ", 1u << 5}, {"c\xc3\xa1", 1u << 6}, {"\xc3\xa1\xc3\xa1", 1u << 7}, {"b", 1u << 8},
  };
  const KeywordSet set(entries);
  std::mt19937 random(12345);
  const char alphabet[] = {'a', 'b', 'c', ' ', '\xc3', '\xa1', 'z'};
  for (int round = 0; round < 20'000; ++round) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    ASSERT_EQ(set.scan(text), naive_scan(entries, text)) << text;
  }
}

// Long texts are read in stretches side by side: a keyword is found wherever it stands,
// across every boundary between stretches, in texts of several lengths.
TEST(KeywordSet, FindsAKeywordAtEveryPlaceOfALongText) {
  const KeywordSet::Entry entries[] = {
      {"investigación", 1u << 0}, {"ab", 1u << 1}, {"z", 1u << 2}, {"bab", 1u << 3},
  };
  const KeywordSet set(entries);
  for (const std::size_t length : {256u, 257u, 258u, 259u, 300u, 1'031u}) {
    for (const std::string_view keyword : {std::string_view("investigación"), std::string_view("ab"),
                                           std::string_view("z")}) {
      for (std::size_t at = 0; at + keyword.size() <= length; ++at) {
        std::string text(length, 'a');
        text.replace(at, keyword.size(), keyword);
        ASSERT_EQ(set.scan(text), naive_scan(entries, text)) << length << " " << keyword << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace kavro::gateway::router
