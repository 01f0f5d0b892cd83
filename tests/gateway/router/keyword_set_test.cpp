// The one-pass keyword automaton against the plain definition (every keyword sought with a
// substring search), on overlapping keywords, shared prefixes and suffixes, multi-byte text.
#include "gateway/router/keyword_set.hpp"

#include "common/unicode_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Where the keywords of `marked` end in `text`, each place once, in order.
std::vector<std::size_t> naive_ends(std::span<const KeywordSet::Entry> entries, std::uint32_t marked,
                                    std::string_view text) {
  std::vector<std::size_t> ends;
  for (const auto& entry : entries) {
    if ((entry.groups & marked) == 0) continue;
    for (auto at = text.find(entry.keyword); at != std::string_view::npos; at = text.find(entry.keyword, at + 1)) {
      ends.push_back(at + entry.keyword.size());
    }
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

std::vector<std::size_t> marked_ends(const KeywordSet::Marks& marks) {
  std::vector<std::size_t> ends(marks.ends.begin(), marks.ends.begin() + static_cast<std::ptrdiff_t>(marks.count));
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

// Long texts are read in stretches side by side: a keyword is found and marked wherever it
// stands, across every boundary between stretches, in texts of several lengths.
TEST(KeywordSet, FindsAKeywordAtEveryPlaceOfALongText) {
  const KeywordSet::Entry entries[] = {
      {"investigación", 1u << 0}, {"ab", 1u << 1}, {"z", 1u << 2}, {"bab", 1u << 3},
  };
  const KeywordSet set(entries);
  for (const std::size_t length : {96u, 97u, 98u, 99u, 130u, 256u, 257u, 258u, 259u, 300u, 1'031u}) {
    for (const std::string_view keyword : {std::string_view("investigación"), std::string_view("ab"),
                                           std::string_view("z")}) {
      for (std::size_t at = 0; at + keyword.size() <= length; ++at) {
        std::string text(length, 'a');
        text.replace(at, keyword.size(), keyword);
        ASSERT_EQ(set.scan(text), naive_scan(entries, text)) << length << " " << keyword << " at " << at;
        KeywordSet::Marks marks;
        set.scan(text, ~0u, marks);
        ASSERT_EQ(marked_ends(marks), naive_ends(entries, ~0u, text)) << length << " " << keyword << " at " << at;
      }
    }
  }
}

// A text read as it stands gives what its Unicode lower case gives: capitals of ASCII and of
// Latin-1 (the second byte of "Á" right after 0xC3 only), lone and cut bytes kept as they are;
// any other character sends the caller to the lowered text. Short texts and long ones (read in
// stretches side by side, a stretch starting inside a character) alike.
TEST(KeywordSet, ReadsATextInAnyCaseAsItsLowerCase) {
  const KeywordSet::Entry entries[] = {
      {"ab", 1u << 0}, {"bab", 1u << 1}, {"c\xc3\xa1", 1u << 2}, {"\xc3\xa1\xc3\xa1", 1u << 3},
      {"b", 1u << 4},  {"bc ", 1u << 5}, {"\xc3\xa9x", 1u << 6}, {"\xc2\xa1" "a", 1u << 7},
  };
  const KeywordSet set(entries);
  const std::string_view alphabet[] = {"a", "b", "c", "A", "B", "C", " ", "\xc3\xa1", "\xc3\x81", "\xc3\x89",
                                       "\xc3", "\x81", "\xa1", "\xc2", "\xc2\x81", "\xc3\x97", "x"};
  std::mt19937 random(2468);
  for (int round = 0; round < 30'000; ++round) {
    const std::size_t pieces = round % 10 == 0 ? 100 + random() % 200 : random() % 12;
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += alphabet[random() % std::size(alphabet)];
    const std::string lowered = common::lower_case_unicode(text);
    KeywordSet::Marks marks;
    const auto found = set.scan_any_case(text, (1u << 2) | (1u << 6), marks);
    ASSERT_TRUE(found.has_value()) << text;
    ASSERT_EQ(*found, naive_scan(entries, lowered)) << text;
    ASSERT_EQ(marked_ends(marks), naive_ends(entries, (1u << 2) | (1u << 6), lowered)) << text;
  }

  // Other characters, and bytes that no character begins with: the lowered text is needed.
  for (const std::string_view other : {"\xe2\x84\xaa", "\xc4\xb0", "\xce\xa3", "\xf0\x9f\x98\x80", "\xff"}) {
    for (const std::size_t length : {0u, 5u, 100u, 300u}) {
      std::string text(length, 'a');
      text.insert(length / 3, other);
      EXPECT_FALSE(set.scan_any_case(text).has_value()) << text;
      KeywordSet::Marks marks;
      EXPECT_FALSE(set.scan_any_case(text, 1u << 0, marks).has_value()) << text;
    }
  }
}

// The places of marked keywords in a long text, past what the marks can hold.
TEST(KeywordSet, MarksWhereKeywordsEndAndTellsWhenThereWereMore) {
  const KeywordSet::Entry entries[] = {{"fondo", 1u << 0}, {"depth", 1u << 1}, {"report", 1u << 2}};
  const KeywordSet set(entries);
  for (const std::size_t occurrences : {1u, 3u, 64u, 65u}) {
    std::string text;
    for (std::size_t i = 0; i < occurrences; ++i) text += (i % 2 == 0 ? "a Fondo del REPORT, " : "in DEPTH ");
    text += std::string(300, '.');
    KeywordSet::Marks marks;
    ASSERT_EQ(set.scan_any_case(text, (1u << 0) | (1u << 1), marks), naive_scan(entries, common::lower_case_unicode(text)));
    EXPECT_EQ(marks.overflow, occurrences > KeywordSet::Marks::kCapacity) << occurrences;
    if (!marks.overflow) {
      EXPECT_EQ(marked_ends(marks), naive_ends(entries, (1u << 0) | (1u << 1), common::lower_case_unicode(text)));
    }
    KeywordSet::Marks lowered_marks;
    set.scan(common::lower_case_unicode(text), (1u << 0) | (1u << 1), lowered_marks);
    EXPECT_EQ(marked_ends(lowered_marks), marked_ends(marks)) << occurrences;
  }
}

}  // namespace
}  // namespace kavro::gateway::router
