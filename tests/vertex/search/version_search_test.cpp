// The search of the chats over the versions of their turns set aside: a hit there names the
// versions to choose to show it, and choosing them shows its words at its place; a message a
// version shares with the path shown is found once; a chat's own find looks at the path shown.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/named_chat.hpp"
#include "vertex/search/chat_search.hpp"
#include "vertex/store/chat_versions.hpp"
#include "vertex/store/message_search_text.hpp"

namespace kavro::vertex::search::version_search_tests {
namespace {

using nlohmann::json;
using records::Conversation;

json user(std::string text) { return {{"content", std::move(text)}, {"role", "user"}, {"status", "COMPLETE"}}; }
json answer(std::string text) { return {{"content", std::move(text)}, {"role", "assistant"}}; }

void append(Conversation& chat, std::vector<json> messages) {
  for (json& message : messages) chat.messages.emplace_back(std::move(message));
}

// Sets the path from `at` aside, as an edit or a regenerate does, and sends `messages` in its place.
void steer(Conversation& chat, std::size_t at, std::vector<json> messages) {
  ASSERT_TRUE(set_aside(chat, at));
  append(chat, std::move(messages));
}

void choose(Conversation& chat, std::uint64_t at, std::uint64_t version) {
  const auto chosen = choose_version(chat, at, version);
  ASSERT_TRUE(chosen) << chosen.error();
}

// Two turns; the first edited; in the version set aside, the second answer regenerated (so that
// the earlier answer is a version inside a version); then the newest version's answer regenerated.
//   shown:              [0] ¿Capital de Canadá?  [1] Ottawa, en Ontario                    (fork at 0: 3 of 3)
//   version 1 at 0:     [0] ¿Capital de Australia? [1] Sídney, dijo mal [2] ¿Y de Brasil? [3] Brasília desde 1960
//     version 1 at 2:   [2] ¿Y de Brasil? [3] Brasilia sin duda
//   version 2 at 0:     [0] ¿Capital de Canadá?  [1] Ottawa
Conversation steered_chat() {
  Conversation chat = testing::named_chat("steer", "Capitales", {});
  append(chat, {user("¿Capital de Australia?"), answer("Sídney, dijo mal"), user("¿Y de Brasil?"),
                answer("Brasilia sin duda")});
  steer(chat, 2, {user("¿Y de Brasil?"), answer("Brasília desde 1960")});
  steer(chat, 0, {user("¿Capital de Canadá?"), answer("Ottawa")});
  steer(chat, 0, {user("¿Capital de Canadá?"), answer("Ottawa, en Ontario")});
  return chat;
}

struct Place {
  std::uint64_t index;
  std::vector<records::VersionChoice> versions;
  bool operator==(const Place&) const = default;
};

void PrintTo(const Place& place, std::ostream* out) {
  *out << "#" << place.index;
  for (const auto& choice : place.versions) *out << " (" << choice.at << "," << choice.version << ")";
}

class VersionSearch : public ::testing::Test {
 protected:
  VersionSearch() { state_.lock()->data.conversations.push_back(steered_chat()); }

  SearchResults search(std::string query, std::optional<std::string> in = std::nullopt) {
    auto found = vertex_search(state_, {std::move(query), std::move(in), 0, kDefaultLimit});
    EXPECT_TRUE(found) << found.error();
    return found ? *found : SearchResults{};
  }
  static std::vector<Place> places(const SearchResults& results) {
    std::vector<Place> out;
    for (const auto& found : results.messages) out.push_back({found.index, found.versions.value_or(std::vector<records::VersionChoice>{})});
    return out;
  }
  // Chooses the versions a hit names on a copy of the chat: the message at its place then holds
  // the text its snippet was taken from.
  void expect_choices_show(const FoundMessage& found) {
    Conversation chat = state_.lock()->data.conversations.front();
    for (const auto& choice : found.versions.value_or(std::vector<records::VersionChoice>{})) choose(chat, choice.at, choice.version);
    ASSERT_LT(found.index, chat.messages.size());
    const std::string shown = message_search_text(chat.messages[found.index]).text;
    std::string snippet;
    for (const auto& part : found.snippet) snippet += part.text;
    EXPECT_NE(shown.find(snippet), std::string::npos) << "'" << snippet << "' is not in '" << shown << "'";
  }

  VertexState state_;
};

TEST_F(VersionSearch, FindsTheWordsInEveryVersionAndNamesTheVersionsThatShowThem) {
  const struct {
    const char* query;
    std::vector<Place> places;
  } cases[] = {
      {"ontario", {{1, {}}}},                             // the path shown
      {"sidney", {{1, {{0, 1}}}}},                        // a version set aside
      {"australia", {{0, {{0, 1}}}}},
      {"1960", {{3, {{0, 1}}}}},                          // past the fork, in the version set aside
      {"duda", {{3, {{0, 1}, {2, 1}}}}},                  // a version inside a version
      // The shown path first, then each version, newest message first; the question the nested
      // version shares with its neighbour at the same place is found once.
      {"brasil", {{3, {{0, 1}}}, {2, {{0, 1}}}, {3, {{0, 1}, {2, 1}}}}},
      // The question a regenerate left unchanged is the shown one's: found once, on the path shown.
      {"canada", {{0, {}}}},
      {"ottawa", {{1, {}}, {1, {{0, 2}}}}},
      {"lima", {}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.query);
    const SearchResults results = search(one.query);
    EXPECT_EQ(places(results), one.places);
    for (const auto& found : results.messages) expect_choices_show(found);
  }
}

TEST_F(VersionSearch, AVersionChosenIsSearchedAsTheShownPathAndTheOthersAsVersions) {
  choose(state_.lock()->data.conversations.front(), 0, 1);
  const struct {
    const char* query;
    std::vector<Place> places;
  } cases[] = {
      {"sidney", {{1, {}}}},
      {"1960", {{3, {}}}},
      {"duda", {{3, {{2, 1}}}}},  // its fork now on the path shown
      {"ottawa", {{1, {{0, 2}}}, {1, {{0, 3}}}}},
      {"ontario", {{1, {{0, 3}}}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.query);
    const SearchResults results = search(one.query);
    EXPECT_EQ(places(results), one.places);
    for (const auto& found : results.messages) expect_choices_show(found);
  }
}

TEST_F(VersionSearch, AChatsOwnFindLooksAtThePathShownAlone) {
  EXPECT_EQ(places(search("ottawa", "steer")), (std::vector<Place>{{1, {}}}));
  EXPECT_TRUE(search("sidney", "steer").messages.empty());
}

TEST_F(VersionSearch, AnEditFoldsTheVersionItSetAsideForTheNextSearch) {
  EXPECT_TRUE(search("toronto").messages.empty());
  {
    auto store = state_.lock();
    Conversation& chat = store->data.conversations.front();
    append(chat, {user("¿Y la ciudad mayor?"), answer("Toronto")});
    steer(chat, 2, {user("¿Y la ciudad más antigua?"), answer("Quebec")});
  }
  EXPECT_EQ(places(search("toronto")), (std::vector<Place>{{3, {{2, 1}}}}));
  EXPECT_EQ(places(search("quebec")), (std::vector<Place>{{3, {}}}));
}

// A chat that comes into the store with its versions already set aside (read at the start, or
// imported) has them folded at the first search; versions given to a chat whose messages stay as
// they were are folded at the next one.
TEST_F(VersionSearch, VersionsAChatComesWithOrIsGivenAreFoldedForTheNextSearch) {
  const auto versions_of = [](const char* question, const char* reply) {
    records::VersionTail tail{.version = 1, .messages = {}, .forks = {}, .compaction = std::nullopt};
    tail.messages.emplace_back(user(question));
    tail.messages.emplace_back(answer(reply));
    return records::ConversationVersions{{records::VersionFork{.at = 0, .shown = 2, .set_aside = {std::move(tail)}}}};
  };
  Conversation read = testing::named_chat("read", "Capitales de América", {user("¿Capital de Chile?"), answer("Santiago")});
  read.versions = versions_of("¿Capital de Perú?", "Lima");
  state_.lock()->data.conversations.push_back(std::move(read));
  EXPECT_EQ(places(search("lima")), (std::vector<Place>{{1, {{0, 1}}}}));

  state_.lock()->data.conversations.back().versions = versions_of("¿Capital de Bolivia?", "Sucre");
  EXPECT_EQ(places(search("sucre")), (std::vector<Place>{{1, {{0, 1}}}}));
  EXPECT_TRUE(search("lima").messages.empty());
}

}  // namespace
}  // namespace kavro::vertex::search::version_search_tests
