/*
 * Checks two conversions of stored chat messages to JSON: the list of conversations for export and
 * the content object for a model provider. Expected results are mostly serialized text, which is
 * stable because nlohmann::json keeps object keys sorted, so "content" comes before "role"
 * whatever the insertion order.
 */
#include "records/transcript_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace kavro::records {
namespace {

using nlohmann::json;

Conversation transcript_chat(std::string id, std::string name, std::vector<json> messages) {
  Conversation conversation;
  conversation.id = std::move(id);
  conversation.name = std::move(name);
  for (auto& message : messages) conversation.messages.emplace_back(std::move(message));
  return conversation;
}

TEST(TranscriptRecords, TheExportKeepsOnlyThePersonAndTheAssistant) {
  // Of the eight messages in c1 three survive: a role that is missing, not a string, or other than
  // user and assistant drops the message, as does a bare string. Extra keys such as verification
  // are cut, object content stays an object, and missing content becomes null.
  const std::vector<Conversation> conversations{
      transcript_chat("c1", "Puerto",
                      {json{{"content", "Hola"}, {"role", "user"}, {"verification", "COMPLETE"}},
                       json{{"content", "x"}, {"role", "model"}}, json{{"content", "x"}, {"role", "system"}},
                       json{{"content", "x"}}, json{{"content", "x"}, {"role", 1}},
                       json{{"content", json{{"rich", true}}}, {"role", "assistant"}}, json{{"role", "assistant"}},
                       json("texto")}),
      transcript_chat("c2", "Vacío", {}),
  };
  struct Case {
    const char* name;
    std::string id;
    bool all;
    std::string records;
  };
  const Case cases[] = {
      {"one chat", "c1", false,
       R"([{"id":"c1","messages":[{"content":"Hola","role":"user"},{"content":{"rich":true},"role":"assistant"},)"
       R"({"content":null,"role":"assistant"}],"name":"Puerto"}])"},
      {"a chat without messages", "c2", false, R"([{"id":"c2","messages":[],"name":"Vacío"}])"},
      {"an unknown id", "c3", false, "[]"},
      {"all of them", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json records = visible_conversation_records(conversations, c.id, c.all);
    if (c.all) {
      // Must be fatal: records is const, and indexing a const json array past its end is undefined
      // behaviour.
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0]["id"], "c1");
      EXPECT_EQ(records[1]["id"], "c2");
    } else {
      EXPECT_EQ(records.dump(), c.records);
    }
  }
}

TEST(TranscriptRecords, ProviderContentsNameTheModelOnlyForTheAssistant) {
  // Matching is exact and case-sensitive: just "assistant" becomes "model", while "Assistant"
  // falls to "user" with the rest.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"assistant", "model"}, {"user", "user"}, {"tool", "user"}, {"User", "user"}, {"Assistant", "user"}};
  for (const auto& [role, mapped] : cases) {
    EXPECT_EQ(provider_content_from_message(role, "Hola").dump(),
              R"({"parts":[{"text":"Hola"}],"role":")" + mapped + R"("})")
        << role;
  }
}

}  // namespace
}  // namespace kavro::records
