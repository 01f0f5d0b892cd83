// The fixed orderings: each sorted stably with its keys, with the missing and invalid keys
// placed as the lists' owners rely on.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/orderings.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

// Sorts copies of `items` stably with `before` and returns them.
template <class T, class Before>
std::vector<T> sorted(std::vector<T> items, Before before) {
  std::stable_sort(items.begin(), items.end(), before);
  return items;
}

// The member "n" of each object, in list order.
std::vector<int> tags(const std::vector<json>& objects) {
  std::vector<int> out;
  for (const auto& object : objects) out.push_back(object.at("n").get<int>());
  return out;
}

TEST(SlideNumber, ReadsTheLastSegmentWithoutItsSlideAndXmlMarks) {
  const struct {
    std::string_view name;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"ppt/slides/slide1.xml", 1},
      {"ppt/slides/slide10.xml", 10},
      {"slide007.xml", 7},
      {"slide+7.xml", 7},
      {"slideslide3.xml.xml", 3},
      {"42", 42},
      {"a/b/slide4294967295.xml", 4294967295u},
      {"slide4294967296.xml", std::nullopt},
      {"slide99999999999999999999.xml", std::nullopt},
      {"ppt/slides/.xml", std::nullopt},
      {"ppt/slides/slide.xml", std::nullopt},
      {"ppt/notesSlides/notesSlide1.xml", std::nullopt},
      {"slide+.xml", std::nullopt},
      {"slide-1.xml", std::nullopt},
      {"slide-.xml", std::nullopt},
      {"slide++1.xml", std::nullopt},
      {"slide 3.xml", std::nullopt},
      {"slide3.xml.rels", std::nullopt},
      {"slide\xef\xbc\x93.xml", std::nullopt},  // a full-width digit three
      {"slide5.xml/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(slide_number(c.name), c.number) << c.name;
}

TEST(SlideOrder, NumberedSlidesFirstInNumberOrderTheRestAfterInInputOrder) {
  const std::vector<std::string> names = {
      "ppt/notesSlides/notesSlide1.xml", "ppt/slides/slide10.xml", "ppt/slides/.xml",
      "ppt/slides/slide2.xml",           "ppt/slides/slide1.xml",  "ppt/slides/slide4294967295.xml",
  };
  EXPECT_EQ(sorted(names, slide_part_before),
            (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml",
                                      // the largest number and no number compare equal
                                      "ppt/notesSlides/notesSlide1.xml", "ppt/slides/.xml",
                                      "ppt/slides/slide4294967295.xml"}));
}

TEST(IntegerMember, CountsOnlyNonNegativeIntegers) {
  const json object = {{"u", 5u}, {"i", 7}, {"neg", -3}, {"f", 2.0}, {"s", "9"}, {"z", nullptr}};
  EXPECT_EQ(integer_member(object, "u"), 5u);
  EXPECT_EQ(integer_member(object, "i"), 7u);
  for (const auto key : {"neg", "f", "s", "z", "missing"}) EXPECT_EQ(integer_member(object, key), 0u) << key;
  EXPECT_EQ(integer_member(json::array({1}), "0"), 0u);
  EXPECT_EQ(integer_member(json::parse(R"({"u":18446744073709551615})"), "u"), 18446744073709551615ull);
}

TEST(JsonObjectOrders, SkillsNewestFirst) {
  const std::vector<json> skills = json::parse(
      R"([{"n":1,"updated":5},{"n":2},{"n":3,"updated":9},{"n":4,"updated":-1},{"n":5,"updated":1.5},)"
      R"({"n":6,"updated":"7"},{"n":7,"updated":9},"not an object"])")
                                       .get<std::vector<json>>();
  auto by_update = sorted(std::vector<json>(skills.begin(), skills.end() - 1), skill_summary_before);
  EXPECT_EQ(tags(by_update), (std::vector<int>{3, 7, 1, 2, 4, 5, 6}));
  // A list element that is not an object counts as without the member.
  auto whole = sorted(skills, skill_summary_before);
  EXPECT_EQ(whole.back(), "not an object");
}

TEST(WebSources, TrustedFirstAndAMissingDomainRankedAsTheEmptyText) {
  std::vector<std::string> asked;
  const DomainRank rank = [&](std::string_view domain) {
    asked.emplace_back(domain);
    if (domain.find(".edu") != std::string_view::npos) return 0;
    if (domain.find("blog") != std::string_view::npos) return 2;
    return 1;
  };
  std::vector<json> sources =
      json::parse(R"([{"n":1,"domain":"myblog.example"},{"n":2},{"n":3,"domain":"mit.edu"},{"n":4,"domain":"news.example"},)"
                  R"({"n":5,"domain":7},{"n":6,"domain":"uni.edu"},{"n":7,"domain":""}])")
          .get<std::vector<json>>();
  EXPECT_EQ(tags(sorted(sources, WebSourceOrder(rank))), (std::vector<int>{3, 6, 2, 4, 5, 7, 1}));

  asked.clear();
  sort_web_sources(sources, rank);
  EXPECT_EQ(tags(sources), (std::vector<int>{3, 6, 2, 4, 5, 7, 1}));
  // Each source is ranked once; a missing or non-text domain as "".
  EXPECT_EQ(asked, (std::vector<std::string>{"myblog.example", "", "mit.edu", "news.example", "", "uni.edu", ""}));
}

TEST(FolderListing, DirectoriesFirstThenLowerCasedNames) {
  struct Entry {
    bool directory;
    std::string name;
  };
  const struct {
    std::vector<Entry> input;
    std::vector<std::string> order;
  } cases[] = {
      {{{false, "A"}, {true, "z"}}, {"z", "A"}},
      {{{false, "B"}, {false, "a"}}, {"a", "B"}},
      {{{false, "ab"}, {false, "a"}}, {"a", "ab"}},
      // Lower-cased, then compared by bytes: "É" becomes "é" (0xC3 0xA9), after every ASCII letter.
      {{{false, "Émile"}, {false, "zeta"}, {false, "eve"}}, {"eve", "zeta", "Émile"}},
      // Full lower case: the Greek capital sigma sorts with its small letter, the Kelvin sign as "k".
      {{{false, "Σb"}, {false, "σa"}, {false, "\xe2\x84\xaa"}, {false, "j"}}, {"j", "\xe2\x84\xaa", "σa", "Σb"}},
      // Names equal once lower-cased keep their order.
      {{{true, "Docs"}, {false, "x"}, {true, "docs"}, {true, "DOCS"}}, {"Docs", "docs", "DOCS", "x"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> by_pair;
    for (const auto& entry : sorted(c.input, [](const Entry& a, const Entry& b) {
           return folder_entry_before(a.directory, a.name, b.directory, b.name);
         })) {
      by_pair.push_back(entry.name);
    }
    EXPECT_EQ(by_pair, c.order);

    // With the keys computed once, the same order.
    std::vector<std::pair<FolderEntryKey, std::string>> keyed;
    for (const auto& entry : c.input) keyed.emplace_back(folder_entry_key(entry.directory, entry.name), entry.name);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return folder_entry_before(a.first, b.first); });
    std::vector<std::string> by_key;
    for (const auto& [key, name] : keyed) by_key.push_back(name);
    EXPECT_EQ(by_key, c.order);
  }
}

TEST(TextOrders, RegistrySourcesAndInventoryCompareBytes) {
  struct Reference {
    std::string conversation;
    std::string id;
  };
  const std::vector<Reference> registry = {{"chat-b", "r1"}, {"chat-a", "r9"}, {"chat-a", "r10"}, {"chat-a", "r9"},
                                           {"chat-", "z"}};
  std::vector<std::string> order;
  for (const auto& reference : sorted(registry, [](const Reference& a, const Reference& b) {
         return stored_reference_before({a.conversation, a.id}, {b.conversation, b.id});
       })) {
    order.push_back(reference.conversation + "/" + reference.id);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"chat-/z", "chat-a/r10", "chat-a/r9", "chat-a/r9", "chat-b/r1"}));

  EXPECT_EQ(sorted(std::vector<std::string>{"b", "a/z", "a", "Z", "a.txt"}, snapshot_source_before),
            (std::vector<std::string>{"Z", "a", "a.txt", "a/z", "b"}));
  const auto at_root = [](std::string_view a, std::string_view b) { return inventory_entry_before({"", a}, {"", b}); };
  EXPECT_EQ(sorted(std::vector<std::string>{"b", "é", "B", "a", "~"}, at_root),
            (std::vector<std::string>{"B", "a", "b", "~", "é"}));
}

TEST(TextOrders, InventoryEntriesFollowTheirFullPathsNotTheirNames) {
  struct Case {
    InventoryEntryKey first;  // sorts first by its full path
    InventoryEntryKey second;
  };
  // In each pair the names alone would sort the other way.
  const std::vector<Case> cases{
      {{"a", "z"}, {"b", "a"}},        // "a/z" < "b/a"
      {{"a-b", "b"}, {"a", "a"}},      // "-" sorts before "/"
      {{"a", "b"}, {"", "ab"}},        // "a/b" < "ab": "/" sorts before letters
      {{"A", "z"}, {"a", "b"}},        // upper case first, in the folder too
      {{"src", "zeta.md"}, {"", "test"}},
      {{"docs/es", "z.md"}, {"docs/fr", "a.md"}},
  };
  for (const Case& c : cases) {
    const std::string first = inventory_entry_path(c.first);
    const std::string second = inventory_entry_path(c.second);
    SCOPED_TRACE(first + " before " + second);
    ASSERT_LT(c.second.name, c.first.name);
    EXPECT_TRUE(inventory_entry_before(c.first, c.second));
    EXPECT_FALSE(inventory_entry_before(c.second, c.first));
    EXPECT_FALSE(inventory_entry_before(c.first, c.first));
  }
  EXPECT_EQ(inventory_entry_path({"", "notas.txt"}), "notas.txt");
  EXPECT_EQ(inventory_entry_path({"src/lib", "a.cpp"}), "src/lib/a.cpp");

  // Stable: entries of equal full paths keep their order.
  struct Entry {
    InventoryEntryKey key;
    int n;
  };
  std::vector<int> order;
  for (const Entry& e : sorted(std::vector<Entry>{{{"b", "x"}, 1}, {{"a", "y"}, 2}, {{"", "b"}, 3}, {{"b", "x"}, 4}},
                               [](const Entry& a, const Entry& b) { return inventory_entry_before(a.key, b.key); })) {
    order.push_back(e.n);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 4}));
}

TEST(Scores, RecallCandidatesHighestFirstInTheTotalOrder) {
  struct Candidate {
    double score;
    int n;
  };
  const std::vector<Candidate> candidates = {{0.5, 1}, {1.25, 2}, {0.5, 3}, {0.0, 4}, {-0.0, 5}, {0.0, 6}, {3.0, 7}};
  std::vector<int> order;
  for (const auto& c : sorted(candidates, [](const Candidate& a, const Candidate& b) {
         return recall_candidate_before(a.score, b.score);
       })) {
    order.push_back(c.n);
  }
  EXPECT_EQ(order, (std::vector<int>{7, 2, 1, 3, 4, 6, 5}));
}

TEST(Scores, PassagesAndExcerptBlocks) {
  const std::vector<PassageKey> passages = {{2, 40}, {5, 90}, {2, 10}, {0, 0}, {5, 30}};
  const auto by_hits = sorted(passages, passage_by_hits_before);
  std::vector<std::uint64_t> starts;
  for (const auto& p : by_hits) starts.push_back(p.start);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{30, 90, 10, 40, 0}));

  // The excerpt choice: the best three, then back in text order.
  const auto kept = sorted(std::vector<PassageKey>(by_hits.begin(), by_hits.begin() + 3), passage_by_start_before);
  starts.clear();
  for (const auto& p : kept) starts.push_back(p.start);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{10, 30, 90}));

  struct Block {
    std::uint64_t hits;
    char source;
  };
  std::string order;
  for (const auto& block : sorted(std::vector<Block>{{3, 'a'}, {7, 'b'}, {3, 'c'}, {0, 'd'}, {7, 'e'}},
                                  [](const Block& a, const Block& b) { return excerpt_block_before(a.hits, b.hits); })) {
    order.push_back(block.source);
  }
  EXPECT_EQ(order, "beacd");
}

TEST(Scores, RouteCandidatesByScoreCostProviderAndModel) {
  // Provider positions: qwen 0, gemini 1, groq 2, deepseek 3, ollama 4, openai 5, anthropic 6.
  const std::vector<RouteCandidateKey> candidates = {
      {10, 500, 6, "claude-x"},   // anthropic
      {10, 500, 1, "gemini-b"},   // gemini
      {10, 500, 1, "gemini-a"},   // gemini, smaller id
      {10, 500, 0, "qwen-max"},   // qwen comes first of all providers
      {10, 200, 6, "claude-y"},   // cheaper beats any provider
      {12, 900, 5, "gpt-z"},      // a higher score beats any cost
      {-3, 0, 0, "qwen-tiny"},    // a negative score comes last
      {10, 500, 1, "gemini-a"},   // a full tie keeps its place
  };
  std::vector<std::string> order;
  for (const auto& c : sorted(candidates, route_candidate_before)) order.emplace_back(c.model_id);
  EXPECT_EQ(order, (std::vector<std::string>{"gpt-z", "claude-y", "qwen-max", "gemini-a", "gemini-a", "gemini-b",
                                             "claude-x", "qwen-tiny"}));
}

TEST(Scores, BudgetRequestsSmallestFirst) {
  EXPECT_EQ(smallest_requests_first(std::vector<std::uint64_t>{30, 10, 30, 5, 18446744073709551615ull, 10}),
            (std::vector<std::size_t>{3, 1, 5, 0, 2, 4}));
  EXPECT_TRUE(smallest_requests_first({}).empty());
}

}  // namespace
}  // namespace kavro::records
