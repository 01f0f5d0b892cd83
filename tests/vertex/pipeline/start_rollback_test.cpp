#include "vertex/pipeline/start_rollback.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

records::Conversation chat(std::string id, std::vector<records::JsonTextValue> messages) {
  records::Conversation conversation;
  conversation.id = std::move(id);
  conversation.name = "Antes";
  conversation.model = "gemini-3.7-flash";
  conversation.thinking = "LOW";
  conversation.messages = std::move(messages);
  return conversation;
}

const json kAnswered{{"content", "Hola"}, {"role", "user"}, {"status", "COMPLETE"}};
const json kAnswer{{"content", "¿Qué tal?"}, {"role", "assistant"}};
const json kUnfinished{{"content", "Resume esto"}, {"role", "user"}, {"status", "INTERRUPTED_NO_AUTO_RETRY"}};
const json kSteer{{"content", "Más corto"}, {"role", "user"}, {"status", "COMPLETE"}, {"steer", true}};

// The start's save is written after the store's lock was left, and the undo of a failed write comes
// later under the lock again: whatever other commands did meanwhile (chats added or removed, a
// steering message for the running chat), the start alone is taken back.
TEST(StartRollback, TakesBackTheStartAloneWhateverChangedMeanwhile) {
  struct Case {
    std::string name;
    bool resent;                                  // the start replaces an unfinished last message
    bool marked;                                  // the chat had marks before the start
    std::function<void(VertexStore&)> meanwhile;  // what other commands did before the undo
    std::vector<json> kept_after;                 // messages that stay after the chat's own
  };
  const std::vector<Case> cases = {
      {"nothing meanwhile", false, false, [](VertexStore&) {}, {}},
      {"a resent message", true, true, [](VertexStore&) {}, {}},
      {"a steering message after the new one", false, true,
       [](VertexStore& store) { find_conversation(store.data, "c1")->messages.emplace_back(kSteer); },
       {kSteer}},
      {"chats added and the one before removed", true, false,
       [](VertexStore& store) {
         for (int i = 0; i < 40; ++i) store.data.conversations.push_back(chat("n" + std::to_string(i), {}));
         store.data.conversations.erase(store.data.conversations.begin());
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexStore store;
    store.data = default_data(configured_identity());
    store.data.conversations.push_back(chat("c0", {kAnswered}));
    store.data.conversations.push_back(chat("c1", {kAnswered, kAnswer}));
    records::Conversation& started = store.data.conversations[1];
    if (c.resent) started.messages.emplace_back(kUnfinished);
    if (c.marked) store.data.chat_metadata["c1"] = json{{"kind", "chat"}};
    const records::Conversation before = started;
    const auto marks_before = store.data.chat_metadata;
    const std::string id = "c1";

    StartRollback rollback(store, started, id);
    if (c.resent) rollback.removed(started, started.messages.take_back());
    started.name = "Después";
    started.model = "gemini-3.7-pro";
    started.thinking = "HIGH";
    started.messages.emplace_back(json{{"content", "Resume esto"}, {"role", "user"}, {"status", "SENDING"}});
    rollback.appended(started);
    store.data.chat_metadata["c1"] = json{{"kind", "code"}, {"workspace_started", true}};

    c.meanwhile(store);
    const auto conversations = store.data.conversations.size();
    EXPECT_EQ(rollback.undo(store, "No se pudo guardar historial").error(), "No se pudo guardar historial");

    const records::Conversation* undone = find_conversation(store.data, "c1");
    ASSERT_NE(undone, nullptr);
    records::Conversation expected = before;
    for (const json& message : c.kept_after) expected.messages.emplace_back(message);
    EXPECT_EQ(*undone, expected);
    EXPECT_EQ(store.data.chat_metadata, marks_before);
    EXPECT_EQ(store.data.conversations.size(), conversations);
  }
}

}  // namespace
}  // namespace kavro::vertex::pipeline
