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

}  // namespace
}  // namespace kavro::vertex
