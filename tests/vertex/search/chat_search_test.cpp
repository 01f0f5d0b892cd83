// The search of the chats over a store held in memory: what it finds and in which order, the
// snippets and marks it answers, its paging, its refusals, and the folded texts kept in step with
// the store as chats are written to, changed and removed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/named_chat.hpp"
#include "vertex/search/chat_search.hpp"

namespace kavro::vertex::search {
namespace {

using nlohmann::json;

json user(std::string text, std::uint64_t time = 1'767'000'000'000) {
  return {{"content", std::move(text)}, {"role", "user"}, {"status", "COMPLETE"}, {"time", time}};
}
// Carries no "time" key: the time a search reports for such a message comes from process_finished,
// as the test of names and times checks.
json answer(std::string text) { return {{"content", std::move(text)}, {"role", "assistant"}, {"process_finished", 1'767'000'100'000}}; }

using kavro::testing::named_chat;

// Replaces the whole metadata entry of the chat. The value of updated decides the chat's place
// among the results, the highest first.
void set_meta(Data& data, const std::string& id, std::uint64_t updated, bool archived = false) {
  data.chat_metadata[id] = json{{"archived", archived}, {"kind", "chat"}, {"pinned", false}, {"updated", updated}};
}

// Joins the snippet's parts back into one string. With marked_only it keeps the matched parts
// alone, with "|" between them, so two marks read "presupuesto|Lisboa" and a single mark has no
// bar.
std::string snippet_text(const FoundMessage& found, bool marked_only = false) {
  std::string text;
  for (const auto& part : found.snippet) {
    if (!marked_only || part.marked) text += (marked_only && !text.empty() ? "|" : "") + part.text;
  }
  return text;
}

// Where each found message is: "chat#index".
std::vector<std::string> places(const SearchResults& results) {
  std::vector<std::string> out;
  for (const auto& found : results.messages) out.push_back(found.chat + "#" + std::to_string(found.index));
  return out;
}

class ChatSearch : public ::testing::Test {
 protected:
  // The chats are stored as old, new, gone but updated at 100, 300 and 200, so the expected order
  // new, gone, old can't come from the order of insertion. The word café stands in all three, in
  // different cases, which makes it the query for order, archived chats and marks.
  ChatSearch() {
    Data& data = state_.lock()->data;
    data.conversations.push_back(named_chat("old", "Weekend plans",
                                      {user("Planes para el fin de semana en São Paulo"), answer("Sugiero el Café Girondino.")}));
    data.conversations.push_back(named_chat("new", "Producción 2026",
                                      {user("La PRODUCCIÓN del trimestre"), answer("La producción subió; ver el café."),
                                       user("¿Y en Straße?")}));
    data.conversations.push_back(named_chat("gone", "Archivo viejo", {user("Un café en Lisboa, archivado")}));
    set_meta(data, "old", 100);
    set_meta(data, "new", 300);
    set_meta(data, "gone", 200, true);
  }
  // A refusal fails the test here and yields empty results, so callers can read the fields without
  // checking first. Tests of refusals call vertex_search directly.
  SearchResults search(std::string query, std::optional<std::string> in = std::nullopt, std::uint64_t offset = 0,
                       std::uint64_t limit = kDefaultLimit) {
    auto found = vertex_search(state_, {std::move(query), std::move(in), offset, limit});
    EXPECT_TRUE(found) << found.error();
    return found ? *found : SearchResults{};
  }

  VertexState state_;
};

TEST_F(ChatSearch, FindsEveryMessageThatHoldsTheWordsNewestChatAndMessageFirst) {
  // Query words match whatever their accents, case or order, and ß matches SS. They need not stand
  // side by side ("fin semana" finds "fin de semana"), but each must be present, so "cafe madrid"
  // finds nothing. "duccion" shows that the tail of a word is no match. Names are answered apart
  // from messages: "plans" gives the chat old and no message, while "produccion" gives both.
  const struct {
    const char* query;
    std::vector<std::string> places;
    std::vector<std::string> chats;
  } cases[] = {
      {"cafe", {"new#1", "gone#0", "old#1"}, {}},
      {"produccion", {"new#1", "new#0"}, {"new"}},
      {"sao paulo", {"old#0"}, {}},
      {"paulo SAO", {"old#0"}, {}},
      {"STRASSE", {"new#2"}, {}},
      {"plans", {}, {"old"}},
      {"fin semana", {"old#0"}, {}},
      {"duccion", {}, {}},
      {"cafe madrid", {}, {}},
      {"   ", {}, {}},
  };
  for (const auto& c : cases) {
    const SearchResults results = search(c.query);
    EXPECT_EQ(places(results), c.places) << c.query;
    EXPECT_EQ(results.chats, c.chats) << c.query;
    EXPECT_FALSE(results.more) << c.query;
  }
}

TEST_F(ChatSearch, EachResultNamesItsChatItsTimeAndMarksWhatMatchedAsWritten) {
  // The three hits are new#1, gone#0 and old#1. Their marks keep the spelling of each message, so
  // the same query "cafe" gives "café" twice and "Café" once.
  const SearchResults results = search("cafe");
  ASSERT_EQ(results.messages.size(), 3u);
  const FoundMessage& newest = results.messages[0];
  EXPECT_EQ(newest.name, "Producción 2026");
  EXPECT_FALSE(newest.archived);
  EXPECT_EQ(newest.time, 1'767'000'100'000u);
  EXPECT_EQ(snippet_text(newest), "La producción subió; ver el café.");
  EXPECT_EQ(snippet_text(newest, true), "café");
  EXPECT_EQ(newest.marks, std::vector<std::string>{"café"});
  EXPECT_TRUE(results.messages[1].archived);
  EXPECT_EQ(results.messages[1].marks, std::vector<std::string>{"café"});
  EXPECT_EQ(results.messages[2].marks, std::vector<std::string>{"Café"});
}

TEST_F(ChatSearch, ALongMessageGivesAShortSnippetAroundItsFirstMatch) {
  std::string long_text;
  // Puts 590 bytes of filler ahead of the match, so a snippet taken from the start of the message
  // would miss it. The loop after it adds enough text for the end to be cut as well.
  for (int i = 0; i < 60; ++i) long_text += "relleno" + std::to_string(i) + " ";
  long_text += "el **presupuesto** de Lisboa\n\ny   más\ttexto";
  for (int i = 0; i < 60; ++i) long_text += " cola" + std::to_string(i);
  state_.lock()->data.conversations.push_back(named_chat("long", "Largo", {user(long_text)}));
  const SearchResults results = search("presupuesto lisboa", "long");
  ASSERT_EQ(results.messages.size(), 1u);
  const std::string shown = snippet_text(results.messages[0]);
  EXPECT_TRUE(shown.starts_with("…relleno")) << shown;
  EXPECT_TRUE(shown.ends_with("…")) << shown;
  // The asterisks are gone, and the blank line, the three spaces and the tab have each become one
  // space.
  EXPECT_NE(shown.find("el presupuesto de Lisboa y más texto cola0"), std::string::npos) << shown;
  // size() counts bytes, not characters: each "…" takes three and "á" takes two.
  EXPECT_LE(shown.size(), 170u) << shown;
  EXPECT_EQ(snippet_text(results.messages[0], true), "presupuesto|Lisboa");
}

TEST_F(ChatSearch, ReportTitlesFileNamesAndSummariesAreSearchedAsPartOfTheirMessage) {
  json report = answer("Aquí está.");
  report["generated_artifact"] = {{"title", "Coffee price report"}};
  // Both operations carry a path, but they differ in status: the completed one makes "board pack"
  // a hit, the denied one must leave "refused" without any.
  report["operations"] = json::array({
      {{"id", "op-1"}, {"status", "COMPLETED"}, {"proposal", {{"capability", "export_pptx"}, {"path", "out/Board pack.pptx"}}}},
      {{"id", "op-2"}, {"status", "DENIED"}, {"proposal", {{"capability", "write_file"}, {"path", "refused-notes.txt"}}}},
  });
  // The summary takes the place of the content in the search, so "resumen visible" finds this
  // message and "interno" does not.
  json summarised = answer("Texto largo interno");
  summarised["presentation"] = {{"chat_summary", "Resumen corto visible"}};
  json attached = user("Mira esto");
  attached["attachments"] = json::array({{{"id", "a1"}, {"name", "balance-anual.xlsx"}}});
  // The order here fixes the expected indexes: attached is 0, report 1 and summarised 2.
  state_.lock()->data.conversations.push_back(named_chat("files", "Informes", {attached, report, summarised}));
  const struct {
    const char* query;
    std::vector<std::string> places;
  } cases[] = {
      {"coffee price", {"files#1"}},
      {"board pack", {"files#1"}},
      {"refused", {}},          // a write that did not happen left no file
      {"balance anual", {"files#0"}},
      {"resumen visible", {"files#2"}},
      {"interno", {}},          // the chat shows the summary, not this text
  };
  for (const auto& c : cases) EXPECT_EQ(places(search(c.query, "files")), c.places) << c.query;
}

// Seven matches read in pages of three. Offset 0 gives messages 6, 5 and 4 with more to come;
// offset 6 leaves just message 0, so more is false; offset 7 is past the end and gives an empty
// page, not an error.
TEST_F(ChatSearch, PagesThroughTheMessagesAndSaysWhenMoreAreLeft) {
  std::vector<json> many;
  for (int i = 0; i < 7; ++i) many.push_back(user("mensaje con la palabra clave " + std::to_string(i)));
  state_.lock()->data.conversations.push_back(named_chat("many", "Muchos", many));
  const SearchResults first = search("clave", std::nullopt, 0, 3);
  EXPECT_EQ(places(first), (std::vector<std::string>{"many#6", "many#5", "many#4"}));
  EXPECT_TRUE(first.more);
  const SearchResults last = search("clave", std::nullopt, 6, 3);
  EXPECT_EQ(places(last), std::vector<std::string>{"many#0"});
  EXPECT_FALSE(last.more);
  EXPECT_TRUE(search("clave", std::nullopt, 7, 3).messages.empty());
}

TEST_F(ChatSearch, TheFoldedTextsFollowEachChangeOfTheStore) {
  // Besides checking that no chat name holds the word yet, this search runs before the changes, so
  // the later ones must notice that texts already folded are out of date.
  EXPECT_TRUE(search("lisboa").chats.empty());
  {
    // The inner block ends the hold on the store before the searches below are given state_.
    auto store = state_.lock();
    // A message appended, one changed in place, a chat renamed, a chat removed.
    find_conversation(store->data, "old")->messages.emplace_back(user("Ahora hablamos de Lisboa"));
    // Leaves the number of messages as it was, so a check of the count alone would miss this
    // change. "oporto" must then be found and "trimestre" no longer.
    find_conversation(store->data, "new")->messages.edit(0) = user("Texto reescrito sobre Oporto");
    find_conversation(store->data, "new")->name = "Viaje a Lisboa";
    std::erase_if(store->data.conversations, [](const auto& c) { return c.id == "gone"; });
  }
  // The archived chat also spoke of Lisboa, so its absence here shows that a removed chat gives no
  // hits. The renamed chat is found by its name, in chats and not among the messages.
  EXPECT_EQ(places(search("lisboa")), std::vector<std::string>{"old#2"});
  EXPECT_EQ(search("lisboa").chats, std::vector<std::string>{"new"});
  EXPECT_EQ(places(search("oporto")), std::vector<std::string>{"new#0"});
  EXPECT_TRUE(search("trimestre").messages.empty());
  EXPECT_EQ(places(search("archivado")), std::vector<std::string>{});
  auto store = state_.lock();
  // The removed chat's folded entry must go as well, or entries would pile up as chats are
  // deleted. The two left are old and new.
  EXPECT_EQ(store->folded.find("gone"), nullptr);
  EXPECT_EQ(store->folded.size(), 2u);
}

TEST_F(ChatSearch, TheFoldAheadFoldsEveryChatAndTheFirstSearchFindsItsWordsAndLaterChanges) {
  {
    // More chats than one hold of the lock folds.
    Data& data = state_.lock()->data;
    // With the three chats of the fixture this makes 2 * kFoldedAheadPerLock + 4, so folding them
    // all takes more than two holds of the lock.
    for (std::size_t i = 0; i < 2 * kFoldedAheadPerLock + 1; ++i) {
      data.conversations.push_back(named_chat("extra-" + std::to_string(i), "Extra", {user("Nada que ver " + std::to_string(i))}));
    }
  }
  fold_ahead_of_search(state_);
  const std::size_t chats = state_.lock()->data.conversations.size();
  // One entry for each chat shows that the work went on after the first hold and reached the last,
  // partly filled one.
  EXPECT_EQ(state_.lock()->folded.size(), chats);
  {
    auto store = state_.lock();
    // Changes a text that is already folded: the search after it must give the new words, while
    // the untouched answer beside it is still found by "Girondino".
    find_conversation(store->data, "old")->messages.edit(0) = user("Ahora hablamos de Oporto");
  }
  EXPECT_EQ(places(search("oporto")), std::vector<std::string>{"old#0"});
  EXPECT_EQ(places(search("Girondino")), std::vector<std::string>{"old#1"});
}

// Just after a start nothing is folded yet: a search whose page fills in the newest chats
// answers without folding the older ones, finds names in every chat, and answers the same once
// everything is folded.
TEST_F(ChatSearch, AFirstSearchFoldsOnlyTheChatsItReachesAndAnswersAsAfterTheFoldAhead) {
  {
    Data& data = state_.lock()->data;
    // Updated runs from 1000 to 1039, above the fixture's highest of 300, so chat-39 is the newest
    // and chat-0 the oldest of these. Every one holds the word in its message, but chat-0 alone
    // has it in its name.
    for (int i = 0; i < 40; ++i) {
      const std::string id = "chat-" + std::to_string(i);
      data.conversations.push_back(named_chat(id, i == 0 ? "Conciliación antigua" : "Otro",
                                              {user("Informe de conciliación " + std::to_string(i))}));
      set_meta(data, id, 1'000 + static_cast<std::uint64_t>(i));
    }
  }
  const auto first = search("conciliacion", std::nullopt, 0, 3);
  // Read before any other search or the fold ahead, either of which could add entries and hide how
  // few the first search needed.
  const std::size_t folded = state_.lock()->folded.size();
  EXPECT_EQ(places(first), (std::vector<std::string>{"chat-39#0", "chat-38#0", "chat-37#0"}));
  EXPECT_TRUE(first.more);
  // chat-0 lies far beyond the page of three, so its name has to be found without waiting for its
  // messages to be reached.
  EXPECT_EQ(first.chats, std::vector<std::string>{"chat-0"});
  // Three chats fill the page. The bound leaves some room above that, yet stays far below the 43
  // chats in the store.
  EXPECT_LT(folded, 10u);

  fold_ahead_of_search(state_);
  const auto again = search("conciliacion", std::nullopt, 0, 3);
  EXPECT_EQ(places(again), places(first));
  EXPECT_EQ(again.chats, first.chats);
  // Skips 39 of the 40 matching messages, which leaves the one in the oldest chat.
  EXPECT_EQ(places(search("conciliacion", std::nullopt, 39, 3)), std::vector<std::string>{"chat-0#0"});
}

TEST_F(ChatSearch, RefusesALimitOutOfRangeAndAChatThatIsNotThere) {
  const struct {
    SearchRequest request;
    const char* error;
  } cases[] = {
      {{"cafe", std::nullopt, 0, 0}, "Límite de resultados no válido"},
      {{"cafe", std::nullopt, 0, kMaxLimit + 1}, "Límite de resultados no válido"},
      {{"cafe", "nadie", 0, 10}, "Conversación inexistente"},
  };
  // The limits tried lie just outside the range, at 0 and kMaxLimit + 1. The third request has a
  // valid limit, so what refuses it is the unknown chat.
  for (const auto& c : cases) {
    const auto found = vertex_search(state_, c.request);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.error);
  }
  // A refused request must do no folding: the count is still zero after all three.
  EXPECT_EQ(state_.lock()->folded.size(), 0u);
}

}  // namespace
}  // namespace kavro::vertex::search
