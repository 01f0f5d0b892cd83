// What a window reads of the store after a change: the chats changed since the save it holds, in
// the store's order, the chats gone and, when chats came or went, every chat's id in order.
#include "vertex/store/store_changes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {
namespace {

using testing::kStartMs;
using testing::kTestIdentity;
using testing::PinnedClock;

std::vector<std::string> ids_of(const std::vector<Conversation>& chats) {
  std::vector<std::string> ids;
  for (const Conversation& chat : chats) ids.push_back(chat.id);
  return ids;
}

class StoreChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(manage("new", id));
  }
  std::expected<StoreChanges, std::string> manage(std::string_view action, std::string_view id, std::string_view value = "",
                                                  std::optional<std::uint64_t> since = std::nullopt) {
    return vertex_manage(state_, clock_, {.action = action, .id = id, .value = value, .since = since});
  }
  std::uint64_t revision() { return vertex_changes(state_, std::nullopt)->revision; }

  kavro::testing::TempDir temp_;
  PinnedClock clock_{kStartMs};
  VertexState state_{load_vertex_store(temp_.path(), kTestIdentity)};
};

TEST_F(StoreChangesTest, AWindowReadsTheChatsChangedAfterItsSaveAndNoOther) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> actions;  // action, id, value
    std::vector<std::string> changed;
    std::vector<std::string> removed;
    std::optional<std::vector<std::string>> order;
  } cases[] = {
      {"nothing", {}, {}, {}, std::nullopt},
      {"a rename", {{"rename", "b", "Viaje"}}, {"b"}, {}, std::nullopt},
      {"a pin and a rename, in the store's order", {{"pin", "c", "true"}, {"rename", "a", "Uno"}}, {"a", "c"}, {}, std::nullopt},
      {"a selection", {{"select", "a", ""}}, {}, {}, std::nullopt},
      {"a chat to the Papelera", {{"trash", "b", ""}}, {"b"}, {}, std::nullopt},
      {"a new chat", {{"new", "d", ""}}, {"d"}, {}, std::vector<std::string>{"a", "b", "c", "d"}},
      {"a chat deleted", {{"delete", "a", ""}}, {}, {"a"}, std::vector<std::string>{"b", "c"}},
      {"a chat renamed then deleted", {{"rename", "c", "Tres"}, {"delete", "c", ""}}, {}, {"c"}, std::vector<std::string>{"a", "b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    kavro::testing::TempDir folder;
    VertexState state{load_vertex_store(folder.path(), kTestIdentity)};
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(vertex_manage(state, clock_, {.action = "new", .id = id}));
    }
    const std::uint64_t held = vertex_changes(state, std::nullopt)->revision;
    for (const auto& action : test.actions) {
      ASSERT_TRUE(vertex_manage(state, clock_, {.action = action[0], .id = action[1], .value = action[2]}));
    }
    const auto read = vertex_changes(state, held);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->whole);
    EXPECT_EQ(read->revision, held + test.actions.size());
    EXPECT_EQ(ids_of(read->conversations), test.changed);
    EXPECT_EQ(read->removed, test.removed);
    EXPECT_EQ(read->order, test.order);
    EXPECT_FALSE(read->schedules.has_value());
    EXPECT_FALSE(read->activity.has_value());
    // Every chat given comes with its marks, as the whole store holds them.
    for (const Conversation& chat : read->conversations) {
      EXPECT_EQ(read->chat_metadata.at(chat.id), state.lock()->data.chat_metadata.at(chat.id));
    }
    EXPECT_EQ(read->selected, state.lock()->data.selected);
  }
}

// A chat changed after the window's save comes without the messages the window holds: only those
// from the first one a save since changed, which laid after the window's first ones make the chat
// as the store holds it; a change before them all gives the chat whole.
TEST_F(StoreChangesTest, AChangedChatComesWithTheMessagesFromTheFirstOneChanged) {
  const auto said = [](std::string_view role, int n, std::string_view status = "COMPLETED") {
    return records::JsonTextValue(nlohmann::json{{"content", std::string(role) + std::to_string(n)}, {"role", role}, {"status", status}});
  };
  const struct {
    const char* what;
    std::vector<std::function<void(Conversation&)>> saves;
    std::optional<std::uint64_t> from;  // none: the chat given whole
  } cases[] = {
      {"a turn over two saves: the question, then its status and the answer",
       {[&](Conversation& chat) { chat.messages.push_back(said("user", 2, "SENDING")); },
        [&](Conversation& chat) {
          chat.messages.set_status_only(4, "COMPLETED");
          chat.messages.push_back(said("assistant", 2));
        }},
       4},
      {"a rename: no message given", {[](Conversation& chat) { chat.name = "Viaje"; }}, 4},
      {"a message edited in the middle", {[](Conversation& chat) { chat.messages.edit(1).mutable_value()["content"] = "otro"; }}, 1},
      {"the last two taken away, then one added",
       {[](Conversation& chat) { chat.messages.erase(chat.messages.begin() + 2, chat.messages.end()); },
        [&](Conversation& chat) { chat.messages.push_back(said("user", 9)); }},
       2},
      {"the first message's status", {[](Conversation& chat) { chat.messages.set_status_only(0, "INTERRUPTED"); }}, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    kavro::testing::TempDir folder;
    VertexState state{load_vertex_store(folder.path(), kTestIdentity)};
    for (const char* id : {"a", "b"}) ASSERT_TRUE(vertex_manage(state, clock_, {.action = "new", .id = id}));
    {
      auto store = state.lock();
      auto& chat = *find_conversation(store->data, "b");
      for (int n = 0; n < 2; ++n) {
        chat.messages.push_back(said("user", n));
        chat.messages.push_back(said("assistant", n));
      }
      ASSERT_TRUE(vertex_history_save(*store, StoreChange::chat("b")));
    }
    const auto held = vertex_changes(state, std::nullopt);
    ASSERT_TRUE(held);
    for (const auto& save : test.saves) {
      auto store = state.lock();
      save(*find_conversation(store->data, "b"));
      ASSERT_TRUE(vertex_history_save(*store, StoreChange::chat("b")));
    }
    const auto read = vertex_changes(state, held->revision);
    ASSERT_TRUE(read);
    ASSERT_EQ(ids_of(read->conversations), std::vector<std::string>{"b"});
    const Conversation& given = read->conversations[0];
    const Conversation& now = *find_conversation(state.lock()->data, "b");
    const auto tail = read->tails.find("b");
    if (!test.from) {
      EXPECT_EQ(tail, read->tails.end());
      EXPECT_EQ(given, now);
      continue;
    }
    ASSERT_NE(tail, read->tails.end());
    EXPECT_EQ(tail->second, *test.from);
    const Conversation& before = held->conversations[1];
    Conversation laid = given;
    records::ConversationMessages::List messages(before.messages.begin(), before.messages.begin() + static_cast<std::ptrdiff_t>(tail->second));
    for (const auto& message : given.messages) messages.push_back(message);
    laid.messages = std::move(messages);
    EXPECT_EQ(laid, now);
  }
}

TEST_F(StoreChangesTest, AChangeAnswersWhatChangedAfterTheSaveItsWindowHolds) {
  // Two windows on one store: the other window renamed "a" after this one's read.
  const std::uint64_t held = revision();
  ASSERT_TRUE(manage("rename", "a", "Uno"));
  const auto answer = manage("pin", "c", "true", held);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->whole);
  EXPECT_EQ(ids_of(answer->conversations), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(answer->conversations[0].name, "Uno");
  // Without the save it holds, a window gets everything, every part of the store.
  const auto whole = manage("rename", "b", "Dos");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->whole);
  EXPECT_EQ(ids_of(whole->conversations), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(whole->activity, state_.lock()->data.activity);
}

TEST_F(StoreChangesTest, AWindowTooFarBehindOrAheadOrAfterAChangeOfEverythingReadsEverything) {
  const std::uint64_t held = revision();
  // A save that does not say what it changed.
  ASSERT_TRUE(vertex_history_save(*state_.lock()));
  EXPECT_TRUE(vertex_changes(state_, held)->whole);
  EXPECT_FALSE(vertex_changes(state_, revision())->whole);
  // A number this run never reached (a window from before a restart).
  EXPECT_TRUE(vertex_changes(state_, revision() + 1)->whole);
  // Further behind than the changes kept.
  const std::uint64_t far = revision();
  for (std::size_t i = 0; i <= kRecentChangesKept; ++i) ASSERT_TRUE(manage("select", i % 2 == 0 ? "a" : "b"));
  EXPECT_TRUE(vertex_changes(state_, far)->whole);
  EXPECT_FALSE(vertex_changes(state_, revision() - kRecentChangesKept)->whole);
}

TEST_F(StoreChangesTest, ARefusedChangeOrAFailedSaveLeavesTheStoreAsItWasAndTheChatsWhereTheyWere) {
  ASSERT_TRUE(manage("pin", "b", "true"));
  const Data before = state_.lock()->data;
  EXPECT_FALSE(manage("rename", "b", ""));
  EXPECT_EQ(state_.lock()->data, before);
  // The store's file cannot be replaced: each change is put back, the chats in their places.
  std::filesystem::remove(temp_.path() / "gateway-r7.json");
  std::filesystem::create_directories(temp_.path() / "gateway-r7.json" / "x");
  for (const auto& action : std::vector<std::vector<std::string>>{
           {"delete", "b", ""}, {"new", "d", ""}, {"rename", "a", "Uno"}, {"trash", "c", ""}, {"fork", "a", R"({"new_id":"f","index":0})"}}) {
    SCOPED_TRACE(action[0]);
    EXPECT_FALSE(manage(action[0], action[1], action[2]));
    EXPECT_EQ(state_.lock()->data, before);
  }
}

// A window that names the chats whose messages it holds reads every other chat as a row: its
// fields, how many messages it has and the start of the last one's text.
TEST_F(StoreChangesTest, AChatOutsideTheWindowsOpenChatsComesAsARow) {
  const auto said = [](std::string_view role, std::string content) {
    return records::JsonTextValue(nlohmann::json{{"content", std::move(content)}, {"role", role}, {"status", "COMPLETED"}});
  };
  // "a" and "b" have two messages, the last of "b" longer than a preview; "c" has none.
  const std::string long_text = "ñ" + std::string(200, 'x');
  {
    auto store = state_.lock();
    for (const char* id : {"a", "b"}) {
      auto& chat = *find_conversation(store->data, id);
      chat.messages.push_back(said("user", std::string("pregunta ") + id));
      chat.messages.push_back(said("assistant", id == std::string("a") ? "respuesta" : long_text));
    }
    ASSERT_TRUE(vertex_history_save(*store, StoreChange::chat("a")));
  }
  ASSERT_TRUE(manage("select", "a"));
  const ChatRow row_a{2, "respuesta"};
  const ChatRow row_b{2, "ñ" + std::string(159, 'x')};
  const ChatRow row_c{0, std::nullopt};
  using Rows = std::unordered_map<std::string, ChatRow>;
  using Ids = std::vector<std::string>;
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> actions;  // action, id, value: saved after the window's read
    bool whole;                                       // read from nothing, else from the window's read
    ReadScope scope;
    Ids given;         // the chats given, in the store's order
    Rows rows;         // the chats given as rows
    Ids with_tails;    // the chats given from their first changed message on
  } cases[] = {
      {"a whole read without open chats: every chat whole, as before", {}, true, {}, {"a", "b", "c"}, {}, {}},
      {"a whole read: the selected chat whole, the others rows", {}, true, {.open = Ids{}}, {"a", "b", "c"}, {{"b", row_b}, {"c", row_c}}, {}},
      {"a whole read with a chat to load", {}, true, {.open = Ids{}, .load = {"b"}}, {"a", "b", "c"}, {{"c", row_c}}, {}},
      {"an open chat renamed: its fields, no messages", {{"rename", "a", "Uno"}}, false, {.open = Ids{"a"}}, {"a"}, {}, {"a"}},
      {"a chat not open renamed: its row", {{"rename", "b", "Dos"}}, false, {.open = Ids{"a"}}, {"b"}, {{"b", row_b}}, {}},
      {"a chat to load, nothing changed: given whole", {}, false, {.open = Ids{"a"}, .load = {"c"}}, {"c"}, {}, {}},
      {"a chat to load and one not open, both changed",
       {{"pin", "b", "true"}, {"pin", "c", "true"}}, false, {.open = Ids{"a"}, .load = {"b"}}, {"b", "c"}, {{"c", row_c}}, {}},
      {"a chat to load that is gone: nothing given", {{"delete", "c", ""}}, false, {.open = Ids{}, .load = {"c"}}, {}, {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const std::uint64_t held = revision();
    for (const auto& action : test.actions) ASSERT_TRUE(manage(action[0], action[1], action[2]));
    const auto read = vertex_changes(state_, test.whole ? std::nullopt : std::optional(held), test.scope);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->whole, test.whole);
    EXPECT_EQ(ids_of(read->conversations), test.given);
    EXPECT_EQ(read->rows, test.rows);
    std::vector<std::string> tails;
    for (const auto& [id, from] : read->tails) tails.push_back(id);
    EXPECT_EQ(tails, test.with_tails);
    auto store = state_.lock();
    for (const Conversation& chat : read->conversations) {
      const Conversation& now = *find_conversation(store->data, chat.id);
      EXPECT_EQ(chat.name, now.name);
      EXPECT_EQ(read->chat_metadata.at(chat.id), store->data.chat_metadata.at(chat.id));
      if (read->rows.contains(chat.id)) {
        EXPECT_TRUE(chat.messages.empty());
      } else if (!read->tails.contains(chat.id)) {
        EXPECT_EQ(chat, now);
      }
    }
  }
}

TEST(ReadScopeTest, AWindowNamesAFewChatsEachByAShortId) {
  using Ids = std::vector<std::string>;
  const Ids too_many(kReadScopeMostChats + 1, "a");
  const Ids most(kReadScopeMostChats, "a");
  const struct {
    const char* what;
    std::optional<Ids> open;
    Ids load;
    bool taken;
  } cases[] = {
      {"none named", std::nullopt, {}, true},
      {"the most chats", most, most, true},
      {"one open chat too many", too_many, {}, false},
      {"one chat to load too many", Ids{}, too_many, false},
      {"an empty id", Ids{""}, {}, false},
      {"an id too long to load", Ids{}, {std::string(kReadScopeLongestId + 1, 'x')}, false},
      {"the longest id", Ids{std::string(kReadScopeLongestId, 'x')}, {}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto scope = read_scope_of(test.open, test.load);
    EXPECT_EQ(scope.has_value(), test.taken);
    if (!scope) {
      EXPECT_EQ(scope.error(), kReadScopeInvalid);
    }
  }
}

}  // namespace
}  // namespace kavro::vertex
