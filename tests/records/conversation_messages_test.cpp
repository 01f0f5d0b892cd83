// ConversationMessages: which changes move the revision that kept history text is checked against
// (every change but an append and a message's status alone), and what each leaves in the list.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/conversation_messages.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

// Each message starts as SENDING, so setting COMPLETE is a visible change to the list even where
// the revision must stay.
json message(const std::string& content) { return json{{"content", content}, {"role", "user"}, {"status", "SENDING"}}; }

// Unwraps each element to its plain json, so the lists are compared by content and the revision
// plays no part.
std::vector<json> values(const ConversationMessages& messages) {
  std::vector<json> out;
  for (const JsonTextValue& m : messages) out.push_back(*m);
  return out;
}

TEST(ConversationMessages, EveryChangeButAnAppendOrAStatusMovesTheRevision) {
  const ConversationMessages three{message("a"), message("b"), message("c")};
  json complete = message("a");
  complete["status"] = "COMPLETE";
  // after is the whole list expected once change has run, and moves says whether the revision must
  // then differ from that of three.
  struct Case {
    const char* name;
    std::function<void(ConversationMessages&)> change;
    std::vector<json> after;
    bool moves;
  };
  // An append leaves the earlier messages as they were, so text kept for them still holds as a
  // beginning. Editing, removing or replacing can alter what that text was made from, so those
  // changes must be noticed.
  const Case cases[] = {
      {"a message appended", [](ConversationMessages& m) { m.push_back(message("d")); },
       {message("a"), message("b"), message("c"), message("d")}, false},
      {"a message made at the end", [](ConversationMessages& m) { m.emplace_back(message("d")); },
       {message("a"), message("b"), message("c"), message("d")}, false},
      {"a status set alone", [](ConversationMessages& m) { m.set_status_only(0, "COMPLETE"); },
       {complete, message("b"), message("c")}, false},
      {"a message edited", [](ConversationMessages& m) { m.edit(1).mutable_value()["content"] = "x"; },
       {message("a"), message("x"), message("c")}, true},
      {"the last taken off", [](ConversationMessages& m) { m.pop_back(); }, {message("a"), message("b")}, true},
      {"the last taken out", [](ConversationMessages& m) { EXPECT_EQ(*m.take_back(), message("c")); },
       {message("a"), message("b")}, true},
      {"one erased", [](ConversationMessages& m) { m.erase(m.begin()); }, {message("b"), message("c")}, true},
      {"a range erased", [](ConversationMessages& m) { m.erase(m.begin() + 1, m.end()); }, {message("a")}, true},
      {"all cleared", [](ConversationMessages& m) { m.clear(); }, {}, true},
      {"a whole list assigned", [](ConversationMessages& m) { m = std::vector<JsonTextValue>{message("z")}; },
       {message("z")}, true},
      // Another list at the same revision: text kept for the old list must not hold for it.
      {"another list copied in",
       [](ConversationMessages& m) {
         // Taking over the revision of other together with its messages would make the two lists
         // look alike, so assignment has to move it.
         const ConversationMessages other{message("z")};
         m = other;
       },
       {message("z")}, true},
      {"another list moved in",
       [](ConversationMessages& m) {
         // Move assignment follows the same rule, unlike move construction, which keeps the
         // revision of its source as the next test shows.
         ConversationMessages other{message("z")};
         m = std::move(other);
       },
       {message("z")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy starts at the revision of three, so a difference found below was made by the change
    // alone.
    ConversationMessages messages = three;
    c.change(messages);
    EXPECT_EQ(values(messages), c.after);
    EXPECT_EQ(messages.revision() != three.revision(), c.moves);
  }
}

TEST(ConversationMessages, ACopyKeepsTheRevisionAndWhatIsMovedFromLeavesIt) {
  ConversationMessages messages{message("a")};
  // Moves the revision away from that of a new list, so that the copy is seen to carry a revision
  // and not merely to start at the same one.
  messages.pop_back();
  messages.push_back(message("b"));
  const ConversationMessages copy = messages;
  EXPECT_EQ(copy.revision(), messages.revision());
  EXPECT_EQ(copy, messages);

  // Equality reads the messages alone.
  EXPECT_EQ(copy, ConversationMessages{message("b")});

  // The messages and their revision go to the new list together. The emptied source must then move
  // on, or text kept for "b" would still seem to match a list that no longer holds it.
  ConversationMessages moved = std::move(messages);
  EXPECT_EQ(moved.revision(), copy.revision());
  EXPECT_TRUE(messages.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_NE(messages.revision(), copy.revision());
}

}  // namespace
}  // namespace kavro::records
